#pragma once

#include "platform/Exception.h"

// Any failure of the database layer: connecting, running a statement,
// posting a row. Record-lock refusals are a kind of it.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// The database could not be reached: no session could be opened, or the
// server or the network ended the one in use. What was asked can be asked
// again once the server answers; a station keeps its scans meanwhile.
class EDatabaseUnreachable : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};
