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
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// What went wrong, in words: an Error's description, else what() of any other exception.
QString describe(const std::exception& error);

} // namespace veltrum
