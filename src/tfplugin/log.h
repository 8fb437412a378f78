// Structured log records on the original standard error, in the JSON form that the host's
// plugin client reads (one object per line with "@level", "@message", "@module",
// "@timestamp"). The "standard log" entry point takes free-form lines such as
// "[ERROR] setting state: ..." and infers the level from their prefix, as the host's own
// plugin loggers do.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tfplugin::log {

enum class Level { Trace = 0, Debug, Info, Warn, Error, Off };

using Fields = std::vector<std::pair<std::string, std::string>>;

// Writes one record at the given level, unless the level is filtered out.
void Write(Level level, std::string_view message, const Fields& fields = {});

// The process's standard log: the level comes from a "[TRACE]", "[DEBUG]", "[INFO]",
// "[WARN]", "[ERROR]" or "[ERR]" prefix (removed from the message); other lines are INFO.
void StdLog(std::string_view line);

// Where records go: a file descriptor (2 by default). Serving points it at a duplicate of
// the original standard error before it redirects descriptors 1 and 2.
void SetOutputFd(int fd);

// Lowest level written; by default read from TF_LOG_PROVIDER, else TF_LOG (TRACE when
// neither names a level, so that nothing the host may want is lost).
void SetMinLevel(Level level);
Level MinLevel();

// Tests can capture the formatted records instead; pass nullptr to restore the fd.
void SetSinkForTesting(std::function<void(std::string_view record)> sink);

// Formats one record as a JSON line, without the trailing newline.
std::string FormatRecord(Level level, std::string_view message, const Fields& fields);

const char* LevelName(Level level);

}  // namespace tfplugin::log
