/*
 * Keeps one base address in a function-local static, built on first use, so a reference from
 * BaseUrl shows whatever SetBaseUrl stores later; an address of slashes alone counts as empty.
 */
#include "research/Research.h"

#include <utility>

#ifndef ZORVIK_RESEARCH_URL
#define ZORVIK_RESEARCH_URL "http://127.0.0.1:8471"
#endif

namespace {
std::string SinBarraFinal(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}
std::string& Direccion() {
  static std::string url = SinBarraFinal(ZORVIK_RESEARCH_URL);
  return url;
}
}  // namespace

void Research::SetBaseUrl(std::string url) {
  url = SinBarraFinal(std::move(url));
  Direccion() = url.empty() ? SinBarraFinal(ZORVIK_RESEARCH_URL) : std::move(url);
}

const std::string& Research::BaseUrl() { return Direccion(); }
