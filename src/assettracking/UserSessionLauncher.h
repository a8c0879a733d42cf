// Starting the asset tracking prompt helper in the logged-on user's session.
#pragma once

#include <string>

#include "platform/Kernel.h"

namespace zoro {

// The helper's file, beside the suite's other programs.
constexpr const char* kPromptHelperFile = "\\ostrel.exe";
constexpr std::size_t kHelperPathSize = 260;

// A double quote or a control character: text that could end or break a quoted argument.
bool HoldsQuoteOrControl(const std::string& text);

// A directory the helper may be started from: an absolute path on a local drive ("X:\..."),
// without quotes or control characters, short enough to take kPromptHelperFile within
// kHelperPathSize bytes, terminator included.
bool IsUsableHelperDirectory(const std::string& directory);

// Starts "ostrel.exe" from "SolvaneBinDir" in the logged-on user's session; nothing when the
// directory is missing or unusable.
void LaunchAssetTrackingPrompt(const char* commandLine);

// Starts the program as the logged-on user, on the user's interactive desktop, with the user's
// own environment and without any handle of this process. TRUE when it was started.
plat::BOOL RunInUserSession(const char* applicationPath, const char* commandLine);

}  // namespace zoro
