// The EXTN chunk writer: extension packages, their files, exported functions
// and options, as the runner's extension loader reads them.
#pragma once

#include <vector>

namespace zqdata {
struct ExtensionDef;
namespace detail {
class Builder;
void WriteExtensions(Builder& b, const std::vector<ExtensionDef>& extensions);
}  // namespace detail
}  // namespace zqdata
