#pragma once

#include <QString>
#include <exception>
#include <string>

namespace veltrum {

// Base of every typed error the core library throws. description() is the sentence shown to the user;
// what() carries the same text for logs and test output.
class Error : public std::exception {
public:
    virtual QString description() const = 0;
    // The cause alone, without the sentence on what was kept, for callers that say that themselves.
    virtual QString cause() const { return description(); }
    // What the log records: the description with any technical detail (such as SQLite's result code) that
    // the user's sentence leaves out.
    virtual QString logDetail() const { return description(); }
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// What went wrong, for the log: an Error's logDetail(), else what() of any other exception.
QString describe(const std::exception& error);

} // namespace veltrum
