#pragma once

#include "platform/Exception.h"

// A value typed into a data-bound control that its field refuses. The user
// sees its message; it is never reported as a crash.
class EDBEditError : public Exception {
public:
    using Exception::Exception;
};
