// LocalToolError: how every local-tools and usage operation reports a failure, and ToolResult, the
// value-or-error that carries it back to the one place that prints it.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace orvanel::engine {

// The protocol name of every local-tools document.
inline constexpr std::string_view kLocalToolsProtocol = "orvanel.local-tools.v1";

struct LocalToolError {
  std::string code;     // snake_case machine code, e.g. "missing_query"
  std::string message;  // one English sentence for a person

  // The five-key error envelope {"ok": false, "protocol", "source_owned": true,
  // "remote": false, "error": {"code", "message"}}.
  Json payload() const {
    return Json{{"ok", false},
                {"protocol", std::string(kLocalToolsProtocol)},
                {"remote", false},
                {"source_owned", true},
                {"error", Json{{"code", code}, {"message", message}}}};
  }
};

template <typename T>
using ToolResult = Result<T, LocalToolError>;

// The result of a step that yields nothing but may fail.
using ToolStatus = ToolResult<std::monostate>;
inline ToolStatus toolSuccess() { return std::monostate{}; }

}  // namespace orvanel::engine
