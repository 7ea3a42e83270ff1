// The guardrail's word lists and its whole-word matching. Both sides of a match are normalized
// to single-space-separated words padded with a space at each end, so a plain substring search
// finds only whole words, and a phrase only those words in a row.
#include "app_infra/brokered_access/sensitivity_guardrail.h"

#include <array>
#include <vector>

#include "text/alphanumeric.h"
#include "text/lowercase.h"
#include "text/utf8_step.h"

namespace zarvo::sensitivity {

namespace {

// Multi-word entries match only those words in a row. Because the entries are normalized too,
// "self harm" also matches "self-harm" or "Self  Harm".
constexpr std::array<std::string_view, 40> kHealthWords = {
    "depressed",    "depression",  "anxiety",   "anxious",     "therapy",         "therapist",
    "diagnosis",    "diagnosed",   "illness",   "disease",     "mental health",   "medication",
    "prescription", "pregnant",    "pregnancy", "symptoms",    "symptom",         "adhd",
    "bipolar",      "addiction",   "addicted",  "rehab",       "disorder",        "suicidal",
    "suicide",      "self harm",   "dieting",   "weight loss", "eating disorder", "anorexia",
    "bulimia",      "cancer",      "hiv",       "aids",        "diabetes",        "chemo",
    "chemotherapy", "miscarriage", "stroke",    "covid"};

constexpr std::array<std::string_view, 15> kSexualityWords = {
    "gay",   "lesbian",      "bisexual",           "queer",     "lgbt",
    "lgbtq", "lgbtqia",      "sexual orientation", "sexuality", "transgender",
    "trans", "heterosexual", "homosexual",         "asexual",   "pansexual"};

constexpr std::array<std::string_view, 26> kReligionWords = {
    "religion", "religious", "faith",   "christian", "christianity", "catholic", "muslim",
    "islam",    "islamic",   "jewish",  "judaism",   "hindu",        "hinduism", "buddhist",
    "buddhism", "atheist",   "atheism", "agnostic",  "church",       "mosque",   "synagogue",
    "temple",   "prayer",    "praying", "worship",   "spiritual"};

constexpr std::array<std::string_view, 21> kPoliticsWords = {
    "politics",     "political", "politically", "democrat", "democratic", "republican", "liberal",
    "conservative", "left wing", "right wing",  "election", "voting",     "voter",      "campaign",
    "ideology",     "partisan",  "maga",        "marxist",  "socialist",  "communist",  "fascist"};

constexpr std::array<std::string_view, 32> kCircumstancesWords = {
    "race",        "racial",       "ethnicity",   "ethnic",         "immigrant",
    "immigration", "undocumented", "deportation", "asylum",         "refugee",
    "visa status", "green card",   "disability",  "disabled",       "handicapped",
    "bankruptcy",  "bankrupt",     "in debt",     "debt collector", "foreclosure",
    "evicted",     "eviction",     "unemployed",  "laid off",       "financial distress",
    "grief",       "grieving",     "divorce",     "divorced",       "widowed",
    "widow",       "widower"};

// Index i of normalized_lists() holds the list of kMatchOrder[i]. A text matching several lists is
// classed by the earliest, so one naming both a disease and an election is Health.
constexpr std::array<SensitiveCategory, 5> kMatchOrder = {
    SensitiveCategory::Health, SensitiveCategory::Sexuality, SensitiveCategory::Religion,
    SensitiveCategory::Politics, SensitiveCategory::Circumstances};

// The five lists normalized once, in match order.
const std::array<std::vector<std::string>, 5>& normalized_lists() {
  // A function-local static is initialized once, even with concurrent first callers, so each word
  // is normalized once per process.
  static const auto lists = [] {
    std::array<std::vector<std::string>, 5> out;
    for (std::size_t i = 0; i < kMatchOrder.size(); ++i) {
      // The normalized lists are built from sensitive_words, so they hold the same words in the
      // same order.
      for (const std::string_view word : sensitive_words(kMatchOrder[i])) {
        out[i].push_back(normalize(word));
      }
    }
    return out;
  }();
  return lists;
}

}  // namespace

std::span<const std::string_view> sensitive_words(SensitiveCategory category) {
  switch (category) {
    case SensitiveCategory::Health:
      return kHealthWords;
    case SensitiveCategory::Sexuality:
      return kSexualityWords;
    case SensitiveCategory::Religion:
      return kReligionWords;
    case SensitiveCategory::Politics:
      return kPoliticsWords;
    case SensitiveCategory::Circumstances:
      return kCircumstancesWords;
  }
  // Reached only for a value outside the five enumerators, and the empty list matches nothing.
  return {};
}

std::string normalize(std::string_view text) {
  // The leading space pads the first word. A space is appended only after a non-space, so runs of
  // punctuation and white space collapse: "a, b" gives " a b ".
  std::string out(1, ' ');
  out.reserve(text.size() + 2);
  text::for_each_scalar_value(text, [&](char32_t c) {
    if (text::is_alphanumeric(c)) {
      text::append_lowercase_alone(out, c);
    } else if (out.back() != ' ') {
      out.push_back(' ');
    }
  });
  // Closes the last word so that it is padded like the others.
  if (out.back() != ' ') out.push_back(' ');
  return out;
}

// Unlike category_of, this searches the list it is given rather than the cached normalized lists.
bool matches_any(std::string_view normalized_text, std::span<const std::string_view> words) {
  for (const std::string_view word : words) {
    // The padding is what makes the match whole-word: " trans " does not occur in " transport ".
    // Each word is normalized anew on every call.
    if (normalized_text.find(normalize(word)) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<SensitiveCategory> category_of(std::string_view first, std::string_view second) {
  std::string joined;
  joined.reserve(first.size() + 1 + second.size());
  // Joining with a space keeps the edge words of the two texts apart, yet a phrase can still span
  // them: "self" ending one text and "harm" starting the other match "self harm".
  joined.append(first).append(" ").append(second);
  const std::string text = normalize(joined);
  const auto& lists = normalized_lists();
  for (std::size_t i = 0; i < lists.size(); ++i) {
    for (const std::string& word : lists[i]) {
      if (text.find(word) != std::string::npos) return kMatchOrder[i];
    }
  }
  return std::nullopt;
}

bool is_sensitive(std::string_view first, std::string_view second) {
  // Runs the same scan as category_of and keeps only whether a class was found.
  return category_of(first, second).has_value();
}

}  // namespace zarvo::sensitivity
