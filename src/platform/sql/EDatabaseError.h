#pragma once

#include "platform/Exception.h"

// Any failure of the database layer: connecting, running a statement,
// posting a row. Record-lock refusals are a kind of it.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};
