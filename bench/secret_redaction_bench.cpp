// Redaction throughput (bytes_per_second) on URL parts and on screen text with and without
// evidence keywords, each beside the floor of copying and scanning the same bytes once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "secret_redaction/redact_text.h"

namespace {

using zarvo::secret_redaction::redact_text;

// Words that hold none of the evidence keywords, with some non-ASCII text as screen text has.
const std::vector<std::string> kPlainWords = {
    "the",     "quarterly", "report",     "shows",    "revenue", "growth", "across",
    "all",     "regions",   "meeting",    "notes",    "from",    "Monday", "draft",
    "review",  "budget",    "open",       "file",     "edit",    "view",   "window",
    "help",    "Überblick", "café",       "naïve",    "résumé",  "日本語", "テキスト",
    "total",   "invoice",   "customer",   "shipping", "order",   "status", "pending",
    "deliver", "Settings",  "General",    "Display",  "Printer", "Sound",  "Network",
    "1,024",   "12:45",     "2024-05-01", "$19.99",   "(draft)", "—",      "page",
};

// Keywords as they appear on screen, including inside longer words.
const std::vector<std::string> kKeywordWords = {
    "Password", "API",    "key",     "token", "monkey",   "authority",
    "client",   "secret", "webhook", "OTP",   "recovery", "seedling",
};

std::string pick(std::mt19937& random, const std::vector<std::string>& words) {
  return words[random() % words.size()];
}

// Secrets assembled from pieces so that this source holds no token literally.
std::string some_secret(std::mt19937& random) {
  std::string body;
  for (int i = 0; i < 36; ++i) body += "Qx7Lm2Vb9Zr4"[random() % 12];
  switch (random() % 4) {
    case 0:
      return "g" + std::string("hp_") + body;
    case 1:
      return "password: " + body.substr(0, 12);
    case 2:
      return "AK" + std::string("IA") + std::string("QX7LM2VB9ZR4QX7L");
    default:
      return "api_key=" + body;
  }
}

std::vector<std::string> url_parts() {
  std::mt19937 random(11);
  const std::vector<std::string> hosts = {"docs.example-corp.com:8443", "mail.google.com",
                                          "github.com", "intranet.local:8080", "cdn.assets-eu.net"};
  const std::vector<std::string> segments = {
      "v2",         "users",  "1234567",           "settings", "issues",
      "pull",       "88",     "dashboard",         "reports",  "2024",
      "index.html", "search", "q=quarterly+report"};
  std::vector<std::string> parts;
  for (int i = 0; i < 4000; ++i) {
    if (i % 5 == 0) {
      parts.push_back(pick(random, hosts));
    } else if (i % 97 == 0) {
      parts.push_back(some_secret(random));
    } else {
      parts.push_back(pick(random, segments));
    }
  }
  return parts;
}

std::vector<std::string> screen_texts(bool with_keywords) {
  std::mt19937 random(with_keywords ? 23 : 17);
  std::vector<std::string> texts;
  for (int t = 0; t < 200; ++t) {
    std::string text;
    for (int w = 0; w < 300; ++w) {
      if (with_keywords && random() % 40 == 0) {
        text += pick(random, kKeywordWords);
      } else if (with_keywords && random() % 400 == 0) {
        text += some_secret(random);
      } else {
        text += pick(random, kPlainWords);
      }
      text += (w % 12 == 11) ? "\n" : " ";
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

const std::map<std::string, std::vector<std::string>>& corpora() {
  static const std::map<std::string, std::vector<std::string>> all = {
      {"url_parts", url_parts()},
      {"screen_text_plain", screen_texts(false)},
      {"screen_text_keywords", screen_texts(true)},
  };
  return all;
}

std::int64_t total_bytes(const std::vector<std::string>& texts) {
  std::int64_t bytes = 0;
  for (const std::string& text : texts) bytes += static_cast<std::int64_t>(text.size());
  return bytes;
}

void BM_Redact(benchmark::State& state, const std::string& corpus) {
  const std::vector<std::string>& texts = corpora().at(corpus);
  std::size_t spans = 0;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      auto outcome = redact_text(text);
      spans += outcome.spans.size();
      benchmark::DoNotOptimize(outcome);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(texts));
  state.counters["spans_per_pass"] =
      static_cast<double>(spans) /
      static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

// The floor: each text copied into a fresh output string and scanned once for a byte.
void BM_Floor(benchmark::State& state, const std::string& corpus) {
  const std::vector<std::string>& texts = corpora().at(corpus);
  for (auto _ : state) {
    for (const std::string& text : texts) {
      std::string copy;
      copy.resize(text.size());
      std::memcpy(copy.data(), text.data(), text.size());
      benchmark::DoNotOptimize(std::count(copy.begin(), copy.end(), ':'));
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(texts));
}

}  // namespace

int main(int argc, char** argv) {
  // "X/floor" is the floor of "X"; the shared reporter prints their time ratio, and the console
  // table shows each one's bytes_per_second.
  for (const auto& [corpus, texts] : corpora()) {
    benchmark::RegisterBenchmark(("redact_text/" + corpus).c_str(), BM_Redact, corpus);
    benchmark::RegisterBenchmark(("redact_text/" + corpus + "/floor").c_str(), BM_Floor, corpus);
  }
  return zarvo::bench::run_with_ratios(argc, argv);
}
