/*
 * Sends an answer by its length, so a zero byte inside does not cut it short.
 */
#include "programs/start/writeanswer.h"

#include <cstdio>
#include <string>

void WriteAnswer(const Answer& answer) {
  if (answer.empty()) return;
  const std::string bytes = answer.Bytes();
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}
