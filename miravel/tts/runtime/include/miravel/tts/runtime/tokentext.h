// Tokens and values as text on logical files: reading token words and values, writing fields, values
// and the tokens of a span, and the runtime's error report. Texts are std::string, so no word or field
// text can overrun a buffer.
#pragma once

#include <cstdint>
#include <string>

#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts {

// The text of one field of a record of stream s; a value named "undefined" shows as "---".
std::string tokenFieldText(const RuleRuntime& rt, const std::uint8_t* record, int s, int field);
void writeValueText(RuleRuntime& rt, int index, RuleValue& cell);
void printSpanTokens(RuleRuntime& rt, int index, SyncNode* from, SyncNode* to, int s, int field, const char* separator);
// 0 when a token was read into the record cell (of its kind's stream); 1 at the end of input, on a stop
// request or after a name the stream does not know.
int readTokenValue(RuleRuntime& rt, int index, RuleValue& cell);
// The last character read, 10 for an empty line, 32 for a word ended by a blank, 0 at the end of input or
// on a quoting error.
int readTokenWord(RuleRuntime& rt, int s, int index, std::string& out);
int readEscape(RuleRuntime& rt, int index);
int isIntegerText(const std::string& text);
std::string escapeForDisplay(const std::string& text, std::size_t size);
int ruleReportError(RuleRuntime& rt, int index, const char* context, const std::string& message);

// Logical-file primitives of the rules.
void openLogicalFileForInput(RuleRuntime& rt, int n);
void openLogicalFileForOutput(RuleRuntime& rt, int n);
int readValueFromLogicalFile(RuleRuntime& rt, int n, RuleValue& v);
void writeToLogicalFile(RuleRuntime& rt, int n, const char* text);
void writeValueToLogicalFile(RuleRuntime& rt, int n, RuleValue& v);
void writeSpanToLogicalFile(RuleRuntime& rt, int n, int s, int f, const char* separator);

}  // namespace miravel::tts
