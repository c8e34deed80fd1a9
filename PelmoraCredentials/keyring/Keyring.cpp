/*
 * Turns each read, store or remove into a few synchronous libsecret calls on the session bus. Each
 * operation first has openService make sure the service is running and return a proxy of it, then
 * searches by the attribute pair, or fetches the default collection when storing. Lock state is
 * checked before a secret is loaded, stored or deleted, so that no unlock prompt is raised. No
 * state is kept between calls. GLib results go into owning pointers at once, because errors leave
 * as exceptions.
 */
#include "keyring/Keyring.h"

// GLib's headers use names that Qt defines as macros; this file includes no Qt header that needs them.
#undef signals
#include <libsecret/secret.h>

#include <memory>

namespace pelmora::Keyring {

namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
constexpr const char* kItemContentType = "application/octet-stream";
// Shown by keyring managers; the item's attributes say which origin it belongs to.
constexpr const char* kItemLabel = "Pelmora sign-in";

// Stored items are found again through this schema. Its flags leave matching on the schema name
// switched on, so changing the name or an attribute's spelling makes the items already in users'
// keyrings unfindable. The entry with a null name ends the attribute list. The schema is static
// because callers receive a bare pointer to it.
const SecretSchema* keyringSchema()
{
    static const SecretSchema schema = {
        "local.pelmora.Credentials",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// The deleters here need no null test: unique_ptr does not call its deleter for a null pointer.
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

template <typename T> struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
// Takes over one reference and adds none, so it may be given only a pointer whose reference the
// caller owns.
template <typename T> using ObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
// Frees the list nodes and also drops the one reference held on each item in them.
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Compares the D-Bus name the service gave its error. This catches errors that GLib has not mapped
// to a domain and code of their own.
bool isRemoteError(const GError* error, const char* name)
{
    if (!g_dbus_error_is_remote_error(error))
        return false;
    // The returned name is a new string that has to be freed here, and it may be null.
    char* remote = g_dbus_error_get_remote_error(error);
    const bool same = remote && g_strcmp0(remote, name) == 0;
    g_free(remote);
    return same;
}

// What a failed call means to our callers.
qint32 statusOf(const GError* error)
{
    // A call can fail without filling in an error; that case still needs a status.
    if (!error)
        return KeyringStatus::internalComponent;
    // A locked keyring may be reported as libsecret's own error or as a remote error known by its
    // name. Both must give the same status, and the name test has to come before the domain tests
    // below, which would turn it into internalComponent.
    if ((error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
        isRemoteError(error, "org.freedesktop.Secret.Error.IsLocked"))
        return KeyringStatus::interactionNotAllowed;
    if (error->domain == G_DBUS_ERROR) {
        // These codes mean that nobody answered, the bus was lost or activation failed. Other bus
        // errors, such as G_DBUS_ERROR_ACCESS_DENIED, fall through to internalComponent.
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return KeyringStatus::notAvailable;
        default:
            break;
        }
    }
    // Transport failures arrive in GIO's domain instead of the D-Bus one. A code outside this
    // list, for example G_IO_ERROR_CANCELLED, counts as internalComponent.
    if (error->domain == G_IO_ERROR &&
        (error->code == G_IO_ERROR_TIMED_OUT || error->code == G_IO_ERROR_CLOSED ||
         error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CONNECTION_REFUSED ||
         error->code == G_IO_ERROR_NOT_CONNECTED || error->code == G_IO_ERROR_BROKEN_PIPE))
        return KeyringStatus::notAvailable;
    return KeyringStatus::internalComponent;
}

// Takes ownership of the error, which is freed as the exception leaves. The status is worked out
// before that, while the error still exists. A null error is accepted and gives internalComponent.
[[noreturn]] void fail(GError* error)
{
    const ErrorPtr owned(error);
    throw AccountKeychainError(statusOf(error));
}

// Makes sure the Secret Service owns its name on the session bus, starting it by activation when the bus
// can, within the time bound. The proxies below would otherwise wait for activation as long as the bus
// lets them.
void requireSecretService()
{
    // Failures in this function are thrown as notAvailable without asking statusOf, so even a
    // refused bus call reads as "no keyring" here.
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        const ErrorPtr owned(error);
        throw AccountKeychainError(KeyringStatus::notAvailable);
    }
    const ObjectPtr<GDBusConnection> connection(bus);
    // GLib would end the whole process when the session bus goes away; losing the keyring is only a
    // failed call here.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    GVariant* owned =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    if (!owned) {
        const ErrorPtr e(error);
        throw AccountKeychainError(KeyringStatus::notAvailable);
    }
    gboolean hasOwner = FALSE;
    g_variant_get(owned, "(b)", &hasOwner);
    g_variant_unref(owned);
    if (hasOwner)
        return;
    // The number in the reply is not looked at: a service that was started and one that came up
    // since the question above are equally good. This call has its own bound, so with the one
    // before it the wait can reach 10 seconds.
    GVariant* started =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "StartServiceByName", g_variant_new("(su)", kSecretServiceName, 0u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    if (!started) {
        const ErrorPtr e(error);
        throw AccountKeychainError(KeyringStatus::notAvailable);
    }
    g_variant_unref(started);
}

// A private proxy of the service with the time bound on every later call.
ObjectPtr<SecretService> openService()
{
    // Must come before the proxy is opened, since that step does not carry our time bound.
    requireSecretService();
    GError* error = nullptr;
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error);
    if (!service)
        fail(error);
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service), callTimeoutMs);
    return ObjectPtr<SecretService>(service);
}

std::unique_ptr<GHashTable, HashTableUnref> itemAttributes(const QByteArray& service, const QByteArray& account)
{
    // The table borrows the texts: the callers keep them alive for as long as it lives.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.constData()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.constData()));
    return std::unique_ptr<GHashTable, HashTableUnref>(table);
}

// Every item of the pair, locked or not, without unlocking anything and without loading secrets.
std::unique_ptr<GList, ItemListFree> findItems(SecretService* service, const QByteArray& serviceName,
                                               const QByteArray& account)
{
    const auto attributes = itemAttributes(serviceName, account);
    GError* error = nullptr;
    GList* items =
        secret_service_search_sync(service, keyringSchema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &error);
    if (error)
        fail(error);
    // Each item is a D-Bus proxy of its own and does not take over the timeout set on the service,
    // so loading or deleting it would otherwise wait for the default time.
    for (GList* it = items; it; it = it->next)
        g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(it->data), callTimeoutMs);
    return std::unique_ptr<GList, ItemListFree>(items);
}

} // namespace

// Returns the bytes of the first unlocked match. Locked matches are stepped over, so with a locked
// item first and an unlocked one second the second one's bytes come back.
std::optional<QByteArray> read(const QString& service, const QString& account)
{
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    const auto secretService = openService();
    const auto items = findItems(secretService.get(), serviceName, accountName);
    bool lockedMatch = false;
    for (GList* it = items.get(); it; it = it->next) {
        auto* item = static_cast<SecretItem*>(it->data);
        if (secret_item_get_locked(item)) {
            lockedMatch = true;
            continue;
        }
        GError* error = nullptr;
        // The search left the secrets out, so the secret has to be fetched before it can be taken
        // from the item.
        if (!secret_item_load_secret_sync(item, nullptr, &error))
            fail(error);
        const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
        if (!value)
            throw AccountKeychainError(KeyringStatus::decode);
        // The bytes belong to the value and go away with it, so they are copied out. Copying by
        // length keeps embedded zero bytes, and an empty secret comes back as an empty array,
        // which differs from "no item".
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return QByteArray(bytes, qsizetype(length));
    }
    // Reached when no unlocked item matched. Reporting a locked one as absent would make the
    // caller believe that no credential had been saved.
    if (lockedMatch)
        throw AccountKeychainError(KeyringStatus::interactionNotAllowed);
    return std::nullopt;
}

void store(const QString& service, const QString& account, const QByteArray& data)
{
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    const auto secretService = openService();
    // Storing into a locked collection makes the keyring ask the user to unlock it: look first, and never
    // create the default collection (that too would ask for a password).
    GError* error = nullptr;
    // A null result without an error means that no collection carries the "default" alias, which
    // is why the error and the pointer are tested separately.
    SecretCollection* found =
        secret_collection_for_alias_sync(secretService.get(), "default", SECRET_COLLECTION_NONE, nullptr, &error);
    if (error)
        fail(error);
    if (!found)
        throw AccountKeychainError(KeyringStatus::interactionNotAllowed);
    const ObjectPtr<SecretCollection> collection(found);
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(found), callTimeoutMs);
    if (secret_collection_get_locked(found))
        throw AccountKeychainError(KeyringStatus::interactionNotAllowed);

    const auto attributes = itemAttributes(serviceName, accountName);
    // The length is passed explicitly because the data may hold zero bytes.
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(data.constData(), gssize(data.size()), kItemContentType));
    // An item in this collection with the same attributes is updated instead of duplicated. The
    // collection is named by its object path, so the write goes to the one whose lock state was
    // just checked.
    if (!secret_service_store_sync(secretService.get(), keyringSchema(), attributes.get(),
                                   g_dbus_proxy_get_object_path(G_DBUS_PROXY(found)), kItemLabel, value.get(), nullptr,
                                   &error))
        fail(error);
}

bool remove(const QString& service, const QString& account)
{
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    const auto secretService = openService();
    const auto items = findItems(secretService.get(), serviceName, accountName);
    // All matches are checked before the first deletion, so that a locked one makes the call fail
    // with nothing removed.
    for (GList* it = items.get(); it; it = it->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(it->data)))
            throw AccountKeychainError(KeyringStatus::interactionNotAllowed);
    }
    // A failure here stops the loop; items deleted before it stay deleted.
    for (GList* it = items.get(); it; it = it->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(it->data), nullptr, &error))
            fail(error);
    }
    // GLib represents an empty list as null, so this is true exactly when the search found
    // something.
    return items != nullptr;
}

} // namespace pelmora::Keyring
