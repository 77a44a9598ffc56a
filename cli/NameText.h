// How file names (and other bytes from a user's disk or a damaged file) are
// shown. A name on old media is often not UTF-8: a terminal gets it with
// every byte that is not plain text escaped, and JSON, which holds only
// Unicode, gets an exact escaped form beside the readable one.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

bool IsUtf8(std::string_view text);

// The text with control characters (C0, DEL, C1) and bytes that are not
// UTF-8 written as \xHH, so that no name can move the cursor, clear the
// screen or retitle the terminal. Plain text, accents included, is unchanged.
std::string TerminalText(std::string_view text);

// The bytes with everything but printable ASCII (and '%' itself) written as
// %HH: the exact name, as in a file: URL (Python: urllib.parse.unquote_to_bytes).
std::string PercentEscaped(std::string_view bytes);

// json[key] = the path as text; when that text cannot be exact (the path is
// not UTF-8), json[key + "Escaped"] holds it percent-escaped too.
void PutPath(nlohmann::ordered_json& json, const std::string& key, const std::string& path);
void PutPaths(nlohmann::ordered_json& json, const std::string& key, const std::vector<std::string>& paths);

}  // namespace cli
