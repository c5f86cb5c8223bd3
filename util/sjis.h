// Conversion of Japanese text (ISO-2022-JP, EUC-JP or Shift-JIS, told
// apart on the fly) to Shift-JIS.
#pragma once

// Converts the NUL-ended text in and writes the result, NUL-ended, to out,
// which needs room for the input's length plus one (the result is never
// longer). in and out must not overlap. One conversion at a time.
void ConvertToSJIS(char* out, const char* in);
