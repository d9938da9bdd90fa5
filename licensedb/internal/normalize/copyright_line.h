// The judgement of the level-1 normalization on a line that starts with a copyright sign: whether
// it states a copyright (and is removed) or goes on a clause of the license ("copyright notice",
// "copyright holders", "copyright law"). The copyright extractor asks the same question of the
// text it finds, so both read a line alike. Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace licensedb::internal::normalize {

// `line` as the level-1 normalization has it when it judges its lines: lower case, whitespace,
// dashes and quotes folded, a leading list marker gone, the spellings applied ("copyright owner"
// to "copyright"), "copyright" and "(c)" as "©", runs of punctuation collapsed and full stops
// removed. A line feed or carriage return inside `line` ends a line as in a whole text.
std::string FoldLine(std::string_view line);

// Whether `foldedLine` (one line as FoldLine gives it) states a copyright: it starts with "©" and
// does not go on a sentence, which a comma or a semicolon right after "©" does, and so does one
// of the words that follow "copyright" inside a clause ("© notice", "© holders", "© or", ...).
bool StatesCopyright(std::string_view foldedLine);

}  // namespace licensedb::internal::normalize
