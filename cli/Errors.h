#pragma once
// The command line's failure texts: the window's messages, followed by the system's reason
// where there is one ("Cannot open file /tmp: Is a directory").
#include <string>

#include "platform/system/Exceptions.h"
#include "platform/system/Result.h"

namespace cli {

// "MESSAGE: REASON" for an errno value; the message alone for 0.
std::string WithReason(const std::string& message, int error);

// An exception's message with the reason it carries, if any.
std::string MessageOf(const platform::Exception& e);

// "Cannot open file %s: REASON" for a file that is missing, not a regular file or not
// readable, so that these are told apart from a file that holds no icons. Does not block on a
// FIFO.
platform::Result<bool> CheckReadable(const std::string& file);

}  // namespace cli
