/*
 * Plays the account service in memory behind the fake HTTP server, with accounts, guests,
 * sessions, codes, tickets and claims kept in maps between requests. handle() receives each
 * request: a scripted failure answers first, otherwise dispatch() chooses an endpoint group by
 * path, and the finished reply may still be dropped. Endpoints that need a session turn the token
 * into a Caller, which carries either the session or the refusal to send. A verified code signs in
 * or yields a ticket, a ticket yields an account, and a guest's records move to an account by
 * registration or by claim.
 */
#include "StatefulAccountService.h"

#include "ScriptedRequester.h"
#include "support/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <algorithm>
#include <exception>

namespace pelmora::test {

namespace {

// One fixed time for all creation and update fields, so replies do not vary between runs.
constexpr char kStatefulCreatedAt[] = "2026-01-02T03:04:05Z";

QString statefulText(const QJsonObject& body, const char* key)
{
    // A missing key or a value that is not a string reads as empty text, so the handlers need no
    // separate check for absent fields.
    return body.value(QLatin1String(key)).toString();
}

bool sameID(const QString& a, const QString& b)
{
    // Two empty ids are not the same id: a missing header or field must not match another missing
    // one.
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

QString headerText(const FakeRequest& request, QByteArrayView name)
{
    return QString::fromUtf8(request.header(name).value_or(QByteArray()));
}

FakeReply refused(int status, const char* code)
{
    return FakeReply::error(status, QString::fromLatin1(code));
}

FakeReply ok(const QJsonObject& body = {})
{
    return FakeReply::json(200, body);
}

} // namespace

StatefulAccountService::StatefulAccountService(FakeAccountService& http) : m_http(http)
{
    // The consent version here matches the literal that guests() compares with; a change to one
    // needs the same change to the other.
    policy = QJsonObject{
        {QStringLiteral("terms_version"), QStringLiteral("v2")},
        {QStringLiteral("guest_consent_version"), QStringLiteral("guest-upload-v1")},
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("guest_sync"), true}}},
    };
    // The handler captures this, so the object must still exist whenever the server passes on a
    // request.
    m_http.addHandler([this](const FakeRequest& request) { return handle(request); });
}

// ---- State ---------------------------------------------------------------------------------------------------

StatefulAccountService::Account& StatefulAccountService::addAccount(const QString& email, const QString& password,
                                                                    std::optional<QJsonObject> capabilities)
{
    Account account;
    // Ids are kept in lower case, and account() lowers what it looks up, so callers may send
    // either case.
    account.id = veltrum::Uuid::generate().upper().toLower();
    account.email = email;
    account.password = password;
    // A given set replaces the default one entirely; nothing is merged.
    account.capabilities = capabilities.value_or(QJsonObject{
        {QStringLiteral("sync"), true},
        {QStringLiteral("sync_account_binding"), true},
        {QStringLiteral("profile_read"), true},
        {QStringLiteral("profile_write"), true},
    });
    account.sync = newModel();
    // A copy for the key, because account itself is moved from in the same call.
    const QString id = account.id;
    return m_accounts.insert_or_assign(id, std::move(account)).first->second;
}

StatefulAccountService::Account* StatefulAccountService::account(const QString& id)
{
    const auto it = m_accounts.find(id.toLower());
    return it == m_accounts.end() ? nullptr : &it->second;
}

StatefulAccountService::Account* StatefulAccountService::accountByEmail(const QString& email)
{
    // Ignores case, so "A@x" and "a@x" are one account for sign-in and for the check at
    // registration.
    for (auto& [id, account] : m_accounts)
        if (account.email.compare(email, Qt::CaseInsensitive) == 0)
            return &account;
    return nullptr;
}

QString StatefulAccountService::openSession(const QString& accountID, const QString& deviceName)
{
    Session session;
    // One step of the counter names both token and session: from 4 it gives "tok-5" and "sess-5".
    // Challenges and tickets draw on the same counter, so session numbers can have gaps.
    session.token = QStringLiteral("tok-%1").arg(++m_serial);
    session.id = QStringLiteral("sess-%1").arg(m_serial);
    session.accountID = accountID.toLower();
    // Only a default; newSession() and guests() overwrite it with the platform from the request.
    session.platform = QStringLiteral("mac");
    session.deviceName = deviceName;
    m_sessions.insert_or_assign(session.token, session);
    return session.token;
}

StatefulAccountService::Session* StatefulAccountService::session(const QString& token)
{
    const auto it = m_sessions.find(token);
    // Revoked and expired sessions are found too; sessionOf() needs them to give the right
    // refusal.
    return it == m_sessions.end() ? nullptr : &it->second;
}

QList<StatefulAccountService::Session> StatefulAccountService::liveSessions(const QString& accountID) const
{
    QList<Session> live;
    for (const auto& [token, session] : m_sessions)
        if (!session.guest && !session.revoked && !session.expired && sameID(session.accountID, accountID))
            live.append(session);
    // Ordered by the number after "sess-", that is by creation. As text, "sess-10" would come
    // before "sess-9".
    std::sort(live.begin(), live.end(), [](const Session& a, const Session& b) {
        return a.id.mid(5).toInt() < b.id.mid(5).toInt();
    });
    return live;
}

const StatefulAccountService::Challenge* StatefulAccountService::lastChallenge(const QString& email) const
{
    const Challenge* last = nullptr;
    // A new challenge supersedes the earlier ones for the same address, so at most one matches
    // here. It may already be used or out of tries.
    for (const auto& [id, challenge] : m_challenges)
        if (challenge.email == email && !challenge.superseded)
            last = &challenge;
    return last;
}

StatefulAccountService::Guest* StatefulAccountService::guest(const QString& id)
{
    const auto it = m_guests.find(id.toLower());
    return it == m_guests.end() ? nullptr : &it->second;
}

void StatefulAccountService::fail(const QByteArray& method, const QByteArray& path, const Failure& failure)
{
    // Failures for one route queue up and are answered in the order they were added.
    m_failures[{method, path}].append(failure);
}

void StatefulAccountService::loseReplies(const QByteArray& method, const QByteArray& path, int times)
{
    // Sets the count rather than adding to it; 0 stops the losses.
    m_losses[{method, path}] = times;
}

std::shared_ptr<veltrum::test::SyncServiceModel> StatefulAccountService::newModel() const
{
    // Takes the page size at this moment, so a test sets syncPageSize before it adds the account
    // or guest.
    return std::make_shared<veltrum::test::SyncServiceModel>(syncPageSize);
}

// ---- Dispatch ------------------------------------------------------------------------------------------------

std::optional<FakeReply> StatefulAccountService::handle(const FakeRequest& request)
{
    const Route route{request.method, request.path()};
    // Answered ahead of dispatch(), so a scripted failure changes no account, session or record.
    if (auto failures = m_failures.find(route); failures != m_failures.end() && !failures->second.isEmpty()) {
        Failure& failure = failures->second.first();
        QJsonObject error;
        // An empty code leaves the field out, which gives the client an error object without a
        // code.
        if (!failure.code.isEmpty())
            error.insert(QStringLiteral("code"), failure.code);
        if (failure.attemptsRemaining)
            error.insert(QStringLiteral("attempts_remaining"), *failure.attemptsRemaining);
        FakeReply reply = FakeReply::json(failure.status, QJsonObject{{QStringLiteral("error"), error}});
        if (failure.retryAfter)
            reply = reply.withHeader("Retry-After", *failure.retryAfter);
        // With times 2 the entry answers twice and is then removed. With 0 it is not counted down:
        // it stays at the front and keeps answering. The reply is complete by now, as failure
        // refers to the entry being removed.
        if (failure.times > 0 && --failure.times == 0)
            failures->second.removeFirst();
        return reply;
    }

    std::optional<FakeReply> reply = dispatch(request);
    // The request has been carried out by now and only its reply is lost, which lets a test check
    // that sending it again does no harm. A request that no endpoint took does not use up a loss.
    if (auto losses = m_losses.find(route); reply && losses != m_losses.end() && losses->second > 0) {
        --losses->second;
        return FakeReply::dropped();
    }
    return reply;
}

std::optional<FakeReply> StatefulAccountService::dispatch(const FakeRequest& request)
{
    const QByteArray path = request.path();
    if (path == "/v1/auth/password-sessions" || path == "/v1/auth/policy" || path == "/v1/auth/registrations")
        return signIn(request);
    if (path.startsWith("/v1/auth/email-challenges"))
        return challenges(request);
    // Must come before the "/v1/guest/" test, which this path also matches: claims are made by a
    // signed-in member, not under the guest identity.
    if (path.startsWith("/v1/guest/claims"))
        return claims(request);
    if (path.startsWith("/v1/guest/"))
        return guests(request);
    if (path == "/v1/sync")
        return sync(request);
    return member(request);
}

// ---- Who is asking -------------------------------------------------------------------------------------------

StatefulAccountService::Caller StatefulAccountService::sessionOf(const QByteArray& authorization, bool guest)
{
    if (!authorization.startsWith("Bearer "))
        return {nullptr, refused(401, "unauthorized")};
    // Skips the seven characters of "Bearer ".
    Session* found = session(QString::fromUtf8(authorization.mid(7)));
    // A guest token at a member endpoint, or the reverse, is refused just like an unknown token.
    if (!found || found->guest != guest)
        return {nullptr, refused(401, "unauthorized")};
    // Checked first, so a session both revoked and expired answers session_revoked.
    if (found->revoked)
        return {nullptr, refused(401, "session_revoked")};
    if (found->expired)
        return {nullptr, refused(401, "session_expired")};
    return {found, std::nullopt};
}

StatefulAccountService::Caller StatefulAccountService::memberCaller(const FakeRequest& request,
                                                                    bool accountHeaderRequired)
{
    // Whatever its value, the identity header rules out a member request, even with a valid member
    // token.
    if (request.header("X-Pelmora-Identity"))
        return {nullptr, refused(403, "forbidden")};
    Caller caller = sessionOf(request.header("Authorization").value_or(QByteArray()), false);
    if (!caller.session)
        return caller;
    const Account* owner = account(caller.session->accountID);
    if (!owner || owner->disabled)
        return {nullptr, refused(403, "account_disabled")};
    const std::optional<QByteArray> bound = request.header("X-Pelmora-Account-ID");
    // An account header that is sent has to name the session's owner. Leaving it out is accepted
    // unless the endpoint asks for it, as claims() and sync() do.
    if ((bound && !sameID(QString::fromUtf8(*bound), owner->id)) || (!bound && accountHeaderRequired))
        return {nullptr, refused(403, "forbidden")};
    return caller;
}

StatefulAccountService::Caller StatefulAccountService::guestCaller(const FakeRequest& request)
{
    // A missing header fails here as well, since an empty optional differs from "guest".
    if (request.header("X-Pelmora-Identity") != QByteArray("guest"))
        return {nullptr, refused(403, "forbidden")};
    Caller caller = sessionOf(request.header("Authorization").value_or(QByteArray()), true);
    if (!caller.session)
        return caller;
    // Used without a null check: a guest session's accountID has to name a stored guest. guests()
    // stores the guest before it opens the session.
    const Guest* owner = guest(caller.session->accountID);
    if (owner->expired)
        return {nullptr, refused(410, "guest_expired")};
    // Once the records have moved to an account, the guest's copy can be neither read nor changed
    // through its old sessions.
    if (owner->migrated)
        return {nullptr, refused(409, "guest_migrated")};
    if (!sameID(headerText(request, "X-Pelmora-Account-ID"), owner->id))
        return {nullptr, refused(403, "forbidden")};
    return caller;
}

// ---- Sign-in, policy, registration ---------------------------------------------------------------------------

FakeReply StatefulAccountService::newSession(const QString& accountID, const QJsonObject& body)
{
    const QString token = openSession(accountID, statefulText(body, "device_name"));
    // openSession() has just stored the session under this token, so this changes the existing
    // entry.
    m_sessions[token].platform = statefulText(body, "platform");
    return ok(QJsonObject{{QStringLiteral("session_token"), token}});
}

std::optional<FakeReply> StatefulAccountService::signIn(const FakeRequest& request)
{
    const QByteArray path = request.path();
    if (request.method == "GET" && path == "/v1/auth/policy")
        return ok(policy);
    if (request.method != "POST")
        return std::nullopt;
    const QJsonObject body = request.json();

    if (path == "/v1/auth/password-sessions") {
        const Account* account = accountByEmail(statefulText(body, "email"));
        // An unknown address and a wrong password get the same answer. That an account is disabled
        // shows only after the right password.
        if (!account || account->password != statefulText(body, "password"))
            return refused(401, "invalid_credentials");
        if (account->disabled)
            return refused(403, "account_disabled");
        return newSession(account->id, body);
    }

    // Registration: a ticket from a verified code, a password, and perhaps the guest copy to move in.
    const auto ticket = m_tickets.find(statefulText(body, "ticket"));
    // The ticket is erased only on success, so after a refusal below the client can try again with
    // the same one, for example with a longer password.
    if (ticket == m_tickets.end())
        return refused(410, "code_expired");
    if (statefulText(body, "password").size() < 8)
        return refused(400, "weak_password");
    // Looked up again here because the address may have been registered after the ticket was
    // issued.
    if (accountByEmail(ticket->second))
        return refused(409, "email_unavailable");
    Guest* source = nullptr;
    // The mere presence of guest_id asks for the move. All checks on the guest come before the
    // account is created, so a refusal leaves nothing half done.
    if (body.contains(QStringLiteral("guest_id"))) {
        // The guest token travels in a header of its own, apart from the usual Authorization
        // header.
        const Caller guestSession =
            sessionOf(request.header("X-Pelmora-Guest-Authorization").value_or(QByteArray()), true);
        if (!guestSession.session)
            return guestSession.refusal;
        source = guest(guestSession.session->accountID);
        if (!sameID(source->id, statefulText(body, "guest_id")))
            return refused(403, "forbidden");
        if (source->expired)
            return refused(410, "guest_expired");
        if (source->migrated)
            return refused(409, "guest_migrated");
        // Revisions are compared as decimal text. If the client saw "4" and the guest has since
        // reached 5, the move is refused and the client has to look at the source again.
        if (statefulText(body, "source_revision") != QString::number(source->sync->revision()))
            return refused(409, "guest_source_changed");
    }
    // The address comes from the ticket, not from the body, and has to be read before the ticket
    // is erased.
    Account& created = addAccount(ticket->second, statefulText(body, "password"));
    m_tickets.erase(ticket);
    if (source) {
        created.sync->takeRecords(*source->sync);
        source->migrated = true;
    }
    return newSession(created.id, body);
}

// ---- E-mailed codes ------------------------------------------------------------------------------------------

std::optional<FakeReply> StatefulAccountService::challenges(const FakeRequest& request)
{
    if (request.method != "POST")
        return std::nullopt;
    const QJsonObject body = request.json();
    const QList<QByteArray> parts = request.path().split('/'); // "", "v1", "auth", "email-challenges", id, "verify"

    // "/v1/auth/email-challenges" splits into four parts, the first one empty; this is the request
    // for a new code.
    if (parts.size() == 4) {
        const QString email = statefulText(body, "email");
        // Only the newest code for an address may work, so the earlier ones are marked before the
        // new one is stored.
        for (auto& [id, earlier] : m_challenges)
            if (earlier.email == email)
                earlier.superseded = true;
        Challenge challenge;
        ++m_serial;
        challenge.id = QStringLiteral("chal-%1").arg(m_serial);
        challenge.secret = QStringLiteral("secret-%1").arg(m_serial);
        challenge.email = email;
        // Gives six digits that a test can predict: serial 1 gives 107919, and serial 120 gives
        // 100000 + 950280 % 900000 = 150280.
        challenge.code = QStringLiteral("%1").arg(100000 + (m_serial * 7919) % 900000);
        m_challenges.insert_or_assign(challenge.id, challenge);
        return ok(QJsonObject{{QStringLiteral("challenge_id"), challenge.id},
                              {QStringLiteral("flow_secret"), challenge.secret},
                              {QStringLiteral("resend_after"), resendAfter}});
    }
    if (parts.size() != 6 || parts[5] != "verify")
        return std::nullopt;

    const auto found = m_challenges.find(QString::fromUtf8(parts[4]));
    // A wrong secret looks like an unknown challenge and costs no try.
    if (found == m_challenges.end() || found->second.secret != statefulText(body, "flow_secret"))
        return refused(404, "not_found");
    Challenge& challenge = found->second;
    if (challenge.superseded)
        return refused(410, "challenge_superseded");
    // With no tries left even the right code is refused, because this test comes before the
    // comparison.
    if (challenge.used || challenge.triesLeft == 0)
        return refused(410, "code_expired");
    if (challenge.code != statefulText(body, "code")) {
        // Lowered before it is reported: with one try left, a wrong code answers
        // attempts_remaining 0 and the next request gets code_expired.
        --challenge.triesLeft;
        return FakeReply::json(400, QJsonObject{{QStringLiteral("error"),
                                                 QJsonObject{{QStringLiteral("code"), QStringLiteral("invalid_or_expired_code")},
                                                             {QStringLiteral("attempts_remaining"),
                                                              challenge.triesLeft}}}});
    }
    // Spent before the account is looked up, so a code for a disabled account cannot be used again
    // either.
    challenge.used = true;
    if (const Account* existing = accountByEmail(challenge.email)) {
        if (existing->disabled)
            return refused(403, "account_disabled");
        return newSession(existing->id, body);
    }
    // No account has this address yet. The ticket keeps the proven address for the registration
    // that follows.
    const QString ticket = QStringLiteral("ticket-%1").arg(++m_serial);
    m_tickets.insert_or_assign(ticket, challenge.email);
    return ok(QJsonObject{{QStringLiteral("registration_ticket"), ticket}});
}

// ---- The signed-in member: "/me", profile, devices, sign-out -------------------------------------------------

QJsonObject StatefulAccountService::meOf(const Account& account, const Session& session) const
{
    // An account added with an empty password reports has_password false.
    return QJsonObject{
        {QStringLiteral("id"), account.id},
        {QStringLiteral("email"), account.email},
        {QStringLiteral("created_at"), QLatin1String(kStatefulCreatedAt)},
        {QStringLiteral("has_password"), !account.password.isEmpty()},
        {QStringLiteral("session_id"), session.id},
        {QStringLiteral("capabilities"), account.capabilities},
    };
}

QJsonObject StatefulAccountService::profileOf(const Account& account) const
{
    return QJsonObject{
        {QStringLiteral("account_id"), account.id},
        {QStringLiteral("display_name"), account.displayName},
        {QStringLiteral("revision"), QString::number(account.profileRevision)},
        {QStringLiteral("created_at"), QLatin1String(kStatefulCreatedAt)},
        {QStringLiteral("updated_at"), QLatin1String(kStatefulCreatedAt)},
    };
}

std::optional<FakeReply> StatefulAccountService::member(const FakeRequest& request)
{
    const QByteArray path = request.path();
    const QByteArray& method = request.method;
    const bool known = (method == "GET" && (path == "/v1/me" || path == "/v1/me/profile" || path == "/v1/sessions")) ||
                       (method == "PATCH" && path == "/v1/me/profile") ||
                       (method == "POST" && (path == "/v1/auth/logout" || path == "/v1/auth/logout-all"));
    // Decided before the session is checked, so an unknown path is left unanswered here instead of
    // getting a 401.
    if (!known)
        return std::nullopt;
    const Caller caller = memberCaller(request);
    if (!caller.session)
        return caller.refusal;
    Session& session = *caller.session;
    // memberCaller() has already found this account, so the pointer is not null.
    Account& account = *this->account(session.accountID);

    if (path == "/v1/me")
        return ok(meOf(account, session));
    if (path == "/v1/auth/logout") {
        // The session is marked, not removed, so its token answers session_revoked later instead
        // of unauthorized.
        session.revoked = true;
        return ok();
    }
    if (path == "/v1/auth/logout-all") {
        // Includes the session that is asking. Plain equality is enough because both ids are in
        // lower case.
        for (auto& [token, other] : m_sessions)
            if (!other.guest && other.accountID == account.id)
                other.revoked = true;
        return ok();
    }
    if (path == "/v1/sessions") {
        QJsonArray items;
        // Revoked and expired sessions are left out; the asking session is in the list, as it has
        // just passed the check.
        for (const Session& live : liveSessions(account.id))
            items.append(QJsonObject{{QStringLiteral("id"), live.id},
                                     {QStringLiteral("platform"), live.platform},
                                     {QStringLiteral("device_name"), live.deviceName},
                                     {QStringLiteral("created_at"), QLatin1String(kStatefulCreatedAt)}});
        return ok(QJsonObject{{QStringLiteral("items"), items}});
    }
    // Only the profile path is left at this point, so the method alone separates reading from
    // changing.
    if (method == "GET")
        return ok(profileOf(account));

    // PATCH "/me/profile": applied on the current revision only; otherwise the service's current profile.
    const QJsonObject body = request.json();
    // At revision 3, a change based on "3" makes it 4, and a second change based on "3" gets the
    // conflict. A missing base_revision reads as empty text and conflicts too.
    if (statefulText(body, "base_revision") != QString::number(account.profileRevision))
        return FakeReply::json(409, QJsonObject{{QStringLiteral("error"),
                                                 QJsonObject{{QStringLiteral("code"), QStringLiteral("profile_conflict")}}},
                                                {QStringLiteral("current"), profileOf(account)}});
    account.displayName = body.value(QStringLiteral("display_name"));
    ++account.profileRevision;
    return ok(profileOf(account));
}

// ---- Guest sessions ------------------------------------------------------------------------------------------

std::optional<FakeReply> StatefulAccountService::guests(const FakeRequest& request)
{
    const QByteArray path = request.path();
    if (request.method == "POST" && path == "/v1/guest/sessions") {
        const QJsonObject body = request.json();
        // Consent has to be the JSON value true; the text "true" or the number 1 is refused.
        if (body.value(QStringLiteral("upload_consent")) != QJsonValue(true) ||
            statefulText(body, "consent_version") != QLatin1String("guest-upload-v1"))
            return refused(400, "guest_consent_required");
        const QString key = statefulText(body, "provisioning_key");
        if (key.isEmpty())
            return refused(400, "invalid_request");
        Guest* known = nullptr;
        // The key identifies the guest across repeated requests: sending it again, say after a
        // lost reply, finds the same guest and opens another session instead of creating a second
        // guest.
        for (auto& [id, candidate] : m_guests)
            if (candidate.provisioningKey == key)
                known = &candidate;
        if (!known) {
            Guest created;
            created.id = veltrum::Uuid::generate().upper().toLower();
            created.provisioningKey = key;
            created.sync = newModel();
            known = &m_guests.insert_or_assign(created.id, created).first->second;
        }
        if (known->expired)
            return refused(410, "guest_expired");
        if (known->migrated)
            return refused(409, "guest_migrated");
        // Each successful request counts as agreeing to the terms version it names, which also
        // clears the demand for an update.
        known->termsVersion = statefulText(body, "terms_version");
        known->termsUpdateRequired = false;
        const QString token = openSession(known->id, statefulText(body, "device_name"));
        Session& session = m_sessions[token];
        // openSession() does not mark the session as a guest's. Without this, sessionOf() would
        // refuse the token at guest endpoints and accept it as a member's.
        session.guest = true;
        session.platform = statefulText(body, "platform");
        return ok(QJsonObject{{QStringLiteral("account_id"), known->id},
                              {QStringLiteral("session_token"), token},
                              {QStringLiteral("kind"), QStringLiteral("guest")}});
    }
    if (request.method == "GET" && path == "/v1/guest/me") {
        const Caller caller = guestCaller(request);
        if (!caller.session)
            return caller.refusal;
        const Guest& owner = *guest(caller.session->accountID);
        return ok(QJsonObject{{QStringLiteral("id"), owner.id},
                              {QStringLiteral("kind"), QStringLiteral("guest")},
                              {QStringLiteral("session_id"), caller.session->id},
                              {QStringLiteral("capabilities"), owner.capabilities},
                              {QStringLiteral("terms_update_required"), owner.termsUpdateRequired}});
    }
    return std::nullopt;
}

// ---- Claims --------------------------------------------------------------------------------------------------

QJsonObject StatefulAccountService::receiptOf(const Claim& claim)
{
    // Built from the stored claim alone, so reading it again gives the same receipt apart from the
    // status, which an acknowledgement changes.
    return QJsonObject{{QStringLiteral("operation_id"), claim.operationID},
                       {QStringLiteral("guest_id"), claim.guestID},
                       {QStringLiteral("account_id"), claim.accountID},
                       {QStringLiteral("source_revision"), claim.sourceRevision},
                       {QStringLiteral("target_revision"), claim.targetRevision},
                       {QStringLiteral("status"), claim.status},
                       {QStringLiteral("id_map"), claim.idMap}};
}

std::optional<FakeReply> StatefulAccountService::claims(const FakeRequest& request)
{
    const QList<QByteArray> parts = request.path().split('/'); // "", "v1", "guest", "claims", id, "ack"
    const bool create = request.method == "POST" && parts.size() == 4;
    const bool read = request.method == "GET" && parts.size() == 5;
    const bool ack = request.method == "POST" && parts.size() == 6 && parts[5] == "ack";
    // Other methods and shapes of the path are left unanswered before any session is looked at.
    if (!create && !read && !ack)
        return std::nullopt;
    const Caller caller = memberCaller(request, true);
    if (!caller.session)
        return caller.refusal;
    const QString accountID = caller.session->accountID;

    if (!create) {
        const auto found = m_claims.find(QString::fromUtf8(parts[4]).toLower());
        // A claim of another account answers like one that does not exist.
        if (found == m_claims.end() || found->second.accountID != accountID)
            return refused(404, "guest_claim_not_found");
        // Acknowledging twice sets the same status and returns the same receipt.
        if (ack)
            found->second.status = QStringLiteral("acknowledged");
        return ok(receiptOf(found->second));
    }

    const QJsonObject body = request.json();
    // Lowered as in the lookup by path above, so a claim is found again whichever case the client
    // uses.
    const QString operationID = statefulText(body, "operation_id").toLower();
    // Has to come before the guest checks: the first claim marked the guest as migrated, so a
    // repeat would otherwise be refused with guest_migrated.
    if (const auto earlier = m_claims.find(operationID); earlier != m_claims.end()) {
        // The same claim sent again (its reply was lost): the same receipt, nothing moved twice.
        const Claim& claim = earlier->second;
        // Reusing an operation id for another account, guest or source revision is a conflict, not
        // a repeat.
        if (claim.accountID != accountID || !sameID(claim.guestID, statefulText(body, "guest_id")) ||
            claim.sourceRevision != statefulText(body, "source_revision"))
            return refused(409, "guest_claim_conflict");
        return ok(receiptOf(claim));
    }
    const Caller guestSession = sessionOf(request.header("X-Pelmora-Guest-Authorization").value_or(QByteArray()), true);
    if (!guestSession.session)
        return guestSession.refusal;
    Guest& source = *guest(guestSession.session->accountID);
    if (!sameID(source.id, statefulText(body, "guest_id")))
        return refused(403, "forbidden");
    if (source.expired)
        return refused(410, "guest_expired");
    if (source.migrated)
        return refused(409, "guest_migrated");
    // As at registration, the guest must not have changed since the client read it; otherwise the
    // receipt would name a revision other than the one moved.
    if (statefulText(body, "source_revision") != QString::number(source.sync->revision()))
        return refused(409, "guest_source_changed");

    Account& target = *account(accountID);
    const QMap<QString, QString> moved = target.sync->takeRecords(*source.sync);
    // Set right after the move, so that neither a second claim nor a registration can take the
    // same records again.
    source.migrated = true;
    // The target revision is read after the move, so the receipt names the account's state with
    // the guest's records in it.
    Claim claim{operationID,
                source.id,
                accountID,
                statefulText(body, "source_revision"),
                QString::number(target.sync->revision()),
                QStringLiteral("committed"),
                {}};
    for (auto it = moved.constBegin(); it != moved.constEnd(); ++it)
        claim.idMap.insert(it.key(), it.value());
    // Stored under the operation id, where a repeat, a read and an acknowledgement look for it.
    m_claims.insert_or_assign(operationID, claim);
    return ok(receiptOf(claim));
}

// ---- Sync ----------------------------------------------------------------------------------------------------

std::optional<FakeReply> StatefulAccountService::sync(const FakeRequest& request)
{
    // The presence of the header selects the guest path; guestCaller() then refuses any value
    // other than "guest".
    const bool asGuest = request.header("X-Pelmora-Identity").has_value();
    const Caller caller = asGuest ? guestCaller(request) : memberCaller(request, true);
    if (!caller.session)
        return caller.refusal;
    // Both lookups have succeeded inside the caller check, so the pointers are valid here.
    veltrum::test::SyncServiceModel& model =
        asGuest ? *guest(caller.session->accountID)->sync : *account(caller.session->accountID)->sync;
    // Passed on with each request, so a time the test changes between requests reaches a model
    // that already exists.
    model.setServerTime(serverTime);

    try {
        if (request.method == "POST") {
            const veltrum::test::SyncRequestBody body = veltrum::test::readRequestBody(request.body);
            // Only guests have a limit. It is tested before post(), so a refused batch stores none
            // of its changes.
            if (asGuest && model.exceedsLimit(body.changes))
                return refused(403, "guest_limit");
            return FakeReply::raw(200, model.post(body.since, body.changes).toJSON().data());
        }
        if (request.method == "GET") {
            const QUrlQuery query(QString::fromUtf8(request.query()));
            // Percent-encoded characters in the cursor are restored here, so the model gets it as
            // it was before it was put into the query.
            const QString since = query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded);
            const bool full = query.queryItemValue(QStringLiteral("full")) == QLatin1String("true");
            return FakeReply::raw(200, model.get(since, full).toJSON().data());
        }
    } catch (const std::exception&) {
        // A body that cannot be read, or an error thrown by the model, becomes a 400 reply instead
        // of ending the test's server.
        return refused(400, "invalid_request");
    }
    return std::nullopt;
}

} // namespace pelmora::test
