#pragma once
// Reading a service answer: {"status":"ok","data":<payload>} or
// {"status":"error","message":"<text>"}.

#include "kit/Export.h"

#include <QByteArray>

#include <stdexcept>

namespace kit {

// A failed service answer (the server's message) or an answer that is not one at all.
class ZKIT_EXPORT ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Answers the raw JSON of the payload of a successful answer. A failed answer raises
// ServiceError with the server's message when raise is true (the callers' form is
// CheckResultServ(answer, true, 0)); with raise false it answers a null QByteArray.
// A malformed answer always raises. The last argument is accepted for the callers' sake.
ZKIT_EXPORT QByteArray CheckResultServ(const QByteArray& answer, bool raise = true, int flags = 0);

} // namespace kit
