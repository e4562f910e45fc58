#pragma once

#include "platform/Error.h"

// A failure the user has already been told about where it happened (the
// download window's own error dialog): it ends the operation, and the handler
// boundary shows no second message for it.
class ReportedError : public ZelmarError
{
public:
    using ZelmarError::ZelmarError;
};
