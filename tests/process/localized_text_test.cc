/*
 * Checks how a text key and a language code become a user-visible string, how a locale name maps
 * to one of four languages, and how a "key address" link becomes a redirect URL. The first tests
 * call these functions directly and mostly pass the language themselves, because the process
 * language is settled once and cannot be varied inside one process. The tests on
 * ProcessLanguageTest therefore start a separate probe program with a chosen environment and
 * compare the lines it prints. A settings file has to be written before the probe is started,
 * since the fixture looks for it at that moment.
 */
#include "system/localized_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "base/text.h"
#include "support/process_runner.h"
#include "support/temp_home.h"
#include "system/settings.h"

namespace parlevox::testing {
namespace {

// Keys 30 to 34 have their own test below, because 34 need not name the product. A key added here
// must name the product in every language, unless it is also added to the link exceptions in the
// loop that uses this list.
constexpr int kKeys[] = {1, 2, 4, 8, 9, 10, 12, 14, 15, 20, 21, 22};
constexpr const char* kLanguages[] = {"en", "ru", "tr", "uk"};

TEST(LocalizedTextTest, EnglishTextsAreExact) {
  // The link keys 2, 10 and 22 are left out because their texts contain hosts from the settings; a
  // later test builds those expectations from the same settings.
  const std::map<int, std::string> expected = {
      {1, "Are you sure you want to quit the Zelvan.Parlevox installation wizard?"},
      {4, "Unable to download Zelvan.Parlevox."},
      {8,
       "Zelvan.Parlevox cannot be installed.\n\nThis software is not compatible with your operating system. "
       "Zelvan.Parlevox is compatible with Windows 7, Windows 8 and Windows 10."},
      {9,
       "Your version of Windows 7 is outdated. Update your system to install Zelvan Parlevox. "
       "Click OK to learn more."},
      {12, "Unable to install Zelvan.Parlevox.\nWould you like to send a bug report to Zelvan?"},
      {14, "An error occurred while installing Zelvan.Parlevox"},
      {15, "Zelvan.Parlevox installation wizard"},
      {20, "Zelvan.Parlevox is installed, but it could not be started."},
      {21, "Unable to extract Zelvan.Parlevox."},
  };
  for (const auto& [key, text] : expected) EXPECT_EQ(LocalizedText(key, "en"), text) << key;
}

TEST(LocalizedTextTest, EveryKeyHasAValidTranslationNamingTheProduct) {
  for (const int key : kKeys) {
    for (const char* language : kLanguages) {
      const std::string text = LocalizedText(key, language);
      SCOPED_TRACE(std::to_string(key) + " " + language + ": " + text);
      EXPECT_FALSE(text.empty());
      // Sanitizing replaces invalid bytes, so a text that comes back unchanged was valid UTF-8.
      EXPECT_EQ(SanitizeUtf8(text), text);
      // A key without a text yields a placeholder such as "{[ru] 3}", which is not empty and would
      // pass the first check; its opening characters give it away here.
      EXPECT_EQ(text.find("{["), std::string::npos);
      // Links are exempt from both checks below: they need not name the product, and key 2 is the
      // same in English and Ukrainian, which share the international account host.
      const bool link = key == 2 || key == 10 || key == 22;
      if (!link) {
        // The English text of key 9 spells the name with a space instead of a dot. The std::string
        // wrapper makes this a comparison of characters; two const char* values would be compared
        // as pointers.
        EXPECT_NE(text.find(key == 9 && language == std::string("en") ? "Zelvan Parlevox" : "Zelvan.Parlevox"),
                  std::string::npos);
        if (language != std::string("en")) {
          // Catches a translation that silently falls back to the English text.
          EXPECT_NE(text, LocalizedText(key, "en"));
        }
      }
    }
  }
  // Line breaks of the English texts are kept in every language.
  for (const char* language : kLanguages) {
    EXPECT_NE(LocalizedText(8, language).find("\n\n"), std::string::npos) << language;
    EXPECT_NE(LocalizedText(12, language).find('\n'), std::string::npos) << language;
  }
  EXPECT_EQ(LocalizedText(14, "ru"), "При установке Zelvan.Parlevox произошла ошибка");
}

// The wizard's window tells assistive technology what is happening (30 to
// 33, each naming the product) and how it is used (34).
TEST(LocalizedTextTest, TheWizardsAccessibleTextsExistInEveryLanguage) {
  for (const int key : {30, 31, 32, 33, 34}) {
    for (const char* language : kLanguages) {
      const std::string text = LocalizedText(key, language);
      SCOPED_TRACE(std::to_string(key) + " " + language + ": " + text);
      EXPECT_EQ(SanitizeUtf8(text), text);
      EXPECT_EQ(text.find("{["), std::string::npos);
      if (key != 34) {
        EXPECT_NE(text.find("Zelvan.Parlevox"), std::string::npos);
      }
      if (language != std::string("en")) {
        EXPECT_NE(text, LocalizedText(key, "en"));
      }
    }
  }
  EXPECT_EQ(LocalizedText(30, "en"), "Downloading Zelvan.Parlevox");
  EXPECT_EQ(LocalizedText(32, "en"), "Installing Zelvan.Parlevox");
}

TEST(LocalizedTextTest, LinksUseTheHostSettingsAndTheRulesOfEachLanguage) {
  const Settings& settings = GetSettings();
  const std::string support = "https://" + settings.support_host + "/support/parlevox-desktop/";
  // The two queries follow different rules, so they are separate columns. Russian help has no
  // query at all while Russian feedback has "?lang=ru", and Ukrainian help asks for "uk" while
  // Ukrainian feedback asks for "en".
  const struct {
    const char* language;
    std::string account_host;
    std::string help_query;
    std::string feedback_query;
  } cases[] = {
      {"en", settings.accounts_host_international, "?lang=en", "?lang=en"},
      {"ru", settings.accounts_host_ru, "", "?lang=ru"},
      {"tr", settings.accounts_host_tr, "?lang=tr", "?lang=tr"},
      {"uk", settings.accounts_host_international, "?lang=uk", "?lang=en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(LocalizedText(2, c.language), "https://" + c.account_host + "/auth/token");
    // The word before the blank is part of the text: BuildRedirectUrl splits there and puts it
    // into the path. The query has to come before the "#" fragment to count as a query.
    EXPECT_EQ(LocalizedText(10, c.language), "info " + support + "installation.html" + c.help_query + "#dont-install");
    // The %{logName} marker is returned as it stands; LocalizedText does not fill it in.
    EXPECT_EQ(LocalizedText(22, c.language),
              "feedback " + support + "troubleshooting.html" + c.feedback_query + "&fileaddr=%{logName}@");
  }
}

TEST(LocalizedTextTest, MissingKeysGiveAVisiblePlaceholder) {
  EXPECT_EQ(LocalizedText(3, "ru"), "{[ru] 3}");
  EXPECT_EQ(LocalizedText(0, "en"), "{[en] 0}");
  EXPECT_EQ(LocalizedText(23, "uk"), "{[uk] 23}");
  EXPECT_EQ(LocalizedText(-7, "tr"), "{[tr] -7}");
  EXPECT_EQ(LocalizedText(1000000, "en"), "{[en] 1000000}");
  // Without a language argument the process language applies, so the expectation is built from
  // UiLanguage() and holds whatever locale the tests run under.
  EXPECT_EQ(LocalizedText(5), "{[" + UiLanguage() + "] 5}");
}

TEST(LocalizedTextTest, LanguageCodesCompareWithoutCaseAndUnknownOnesMeanEnglish) {
  EXPECT_EQ(LocalizedText(15, "RU"), LocalizedText(15, "ru"));
  EXPECT_EQ(LocalizedText(15, "Tr"), LocalizedText(15, "tr"));
  EXPECT_EQ(LocalizedText(15, "de"), LocalizedText(15, "en"));
  EXPECT_EQ(LocalizedText(15, ""), LocalizedText(15, "en"));
  // The fallback happens before the placeholder is built, so it names "en" and not the requested
  // "de".
  EXPECT_EQ(LocalizedText(3, "de"), "{[en] 3}");
  EXPECT_EQ(LocalizedText(14), LocalizedText(14, UiLanguage()));
}

TEST(LanguageForLocaleTest, FollowsTheLanguageRule) {
  // The language is the part before the first "_", "-", "." or "@", compared without case and as a
  // whole: "be@latin" gives "be", which maps to Russian as "kk" does, while "rus" and "ukr_UA"
  // match nothing and mean English. "_ru" has an empty language part and is English too.
  const struct {
    const char* locale;
    const char* language;
  } cases[] = {
      {"ru_RU.UTF-8", "ru"}, {"ru", "ru"},     {"RU_ru", "ru"},   {"be_BY.UTF-8", "ru"}, {"be_BY", "ru"},
      {"be@latin", "ru"},    {"kk_KZ", "ru"},  {"kk", "ru"},      {"tr_TR.UTF-8", "tr"}, {"tr", "tr"},
      {"uk_UA.UTF-8", "uk"}, {"uk", "uk"},     {"ru-RU", "ru"},   {"en_US.UTF-8", "en"}, {"en_GB", "en"},
      {"de_DE.UTF-8", "en"}, {"C", "en"},      {"C.UTF-8", "en"}, {"POSIX", "en"},       {"", "en"},
      {"rus", "en"},         {"ukr_UA", "en"}, {"kkk", "en"},     {"_ru", "en"},         {"tr.UTF-8", "tr"},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageForLocale(c.locale), c.language) << c.locale;
}

TEST(BuildRedirectUrlTest, TheWorkedExampleComesOutByteForByte) {
  // The address is percent-encoded twice. ":" first becomes "%3A", then its "%" becomes "%25",
  // giving "%253A"; in the same way "?" ends as "%253F" and "#" as "%2523", while "/" and "=" stay
  // as they are.
  const std::string link =
      "info https://support.example.test/support/parlevox-desktop/installation.html?lang=en#dont-install";
  EXPECT_EQ(BuildRedirectUrl(link, "redir.example.test", "en"),
            "https://redir.example.test/redir/dtype=stred/pid=2/cid=72021/path=info.win.en/*data=url=https%253A//"
            "support.example.test/support/parlevox-desktop/installation.html%253Flang=en%2523dont-install");
}

TEST(BuildRedirectUrlTest, SplitsAtTheFirstBlankAndFollowsTheAddressScheme) {
  const struct {
    std::string link;
    std::string url;
  } cases[] = {
      // No blank: the text itself, without the redirect.
      {"https://example.test/page", "https://example.test/page"},
      {"", ""},
      // An empty key: the address alone, not encoded.
      {" https://example.test/a b", "https://example.test/a b"},
      // A plain http address gets the plain http redirect.
      {"k http://example.test/",
       "http://R/redir/dtype=stred/pid=2/cid=72021/path=k.win.uk/*data=url=http%253A//example.test/"},
      // Only the first blank splits; later blanks belong to the address.
      {"feedback https://s/t.html?lang=en&fileaddr=a b.zip",
       "https://R/redir/dtype=stred/pid=2/cid=72021/path=feedback.win.uk/*data=url=https%253A//s/"
       "t.html%253Flang=en%2526fileaddr=a%2520b.zip"},
      // Non-ASCII address text passes both rounds unchanged.
      {"k https://пример.test/путь",
       "https://R/redir/dtype=stred/pid=2/cid=72021/path=k.win.uk/*data=url=https%253A//пример.test/путь"},
      // Only an exact "https://" prefix selects the https redirect.
      {"k HTTPS://x", "http://R/redir/dtype=stred/pid=2/cid=72021/path=k.win.uk/*data=url=HTTPS%253A//x"},
  };
  // Host and language are passed explicitly, so the expected strings do not depend on the settings
  // or the environment.
  for (const auto& c : cases) EXPECT_EQ(BuildRedirectUrl(c.link, "R", "uk"), c.url) << c.link;
}

TEST(BuildRedirectUrlTest, DefaultsComeFromTheSettingsAndTheProcessLanguage) {
  const std::string link = LocalizedText(22);
  EXPECT_EQ(BuildRedirectUrl(link), BuildRedirectUrl(link, GetSettings().redirect_host, UiLanguage()));
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(BuildRedirectUrl(link).rfind("https://" + GetSettings().redirect_host + "/redir/", 0), 0u);
}

// The process language is fixed per process, so these run the text probe.
class ProcessLanguageTest : public ::testing::Test {
 protected:
  // Runs the probe once with the commands as its arguments and returns its output split into
  // lines. A failed run is reported but still returns what was printed, so callers check the line
  // count before indexing.
  std::vector<std::string> Probe(const std::map<std::string, std::string>& variables,
                                 const std::vector<std::string>& commands) {
    ProcessOptions options;
    options.environment = home_.environment();
    // Locale variables inherited from whoever runs the tests would decide the result, so they are
    // removed unless a case sets them.
    options.unset = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "PARLEVOX_SETUP_SETTINGS"};
    const std::string settings = home_.root() + "/settings.ini";
    if (std::filesystem::exists(settings)) {
      options.environment["PARLEVOX_SETUP_SETTINGS"] = settings;
      // A name that now has a value must leave the unset list, or the two instructions would
      // contradict each other.
      std::erase(options.unset, "PARLEVOX_SETUP_SETTINGS");
    }
    // An empty value is passed on as a variable that is set but empty, which is a different case
    // from an unset one.
    for (const auto& [name, value] : variables) {
      options.environment[name] = value;
      std::erase(options.unset, name);
    }
    std::vector<std::string> argv = {BuiltProgram("standins/text_probe")};
    argv.insert(argv.end(), commands.begin(), commands.end());
    const ProcessResult result = RunProcess(argv, options);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream stream(result.out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  TempHome home_;
};

TEST_F(ProcessLanguageTest, TheEnvironmentChoosesTheLanguage) {
  // Precedence is LANGUAGE, LC_ALL, LC_MESSAGES, then LANG, and empty values are skipped. LANGUAGE
  // is a colon-separated list whose first non-empty entry counts, so ":tr:uk" gives Turkish. In
  // the last case LC_ALL settles on English although LC_MESSAGES names Russian.
  const struct {
    std::map<std::string, std::string> variables;
    const char* language;
  } cases[] = {
      {{{"LANG", "ru_RU.UTF-8"}}, "ru"},
      {{{"LANG", "be_BY.UTF-8"}}, "ru"},
      {{{"LANG", "kk_KZ.UTF-8"}}, "ru"},
      {{{"LANG", "tr_TR.UTF-8"}}, "tr"},
      {{{"LANG", "uk_UA.UTF-8"}}, "uk"},
      {{{"LANG", "de_DE.UTF-8"}}, "en"},
      {{{"LANG", "C"}}, "en"},
      {{}, "en"},
      {{{"LANGUAGE", "uk:ru"}, {"LANG", "ru_RU.UTF-8"}}, "uk"},
      {{{"LANGUAGE", ":tr:uk"}, {"LANG", "ru_RU.UTF-8"}}, "tr"},
      {{{"LANGUAGE", ""}, {"LC_ALL", "tr_TR.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, "tr"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "uk_UA.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "uk"},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, "en"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = Probe(c.variables, {"lang"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.language) << ::testing::PrintToString(c.variables);
  }
}

TEST_F(ProcessLanguageTest, RussianAndBelarusianLocalesShowRussianTexts) {
  for (const char* locale : {"ru_RU.UTF-8", "be_BY.UTF-8"}) {
    const std::vector<std::string> lines = Probe({{"LANG", locale}}, {"text:14", "text:8"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "При установке Zelvan.Parlevox произошла ошибка") << locale;
    // The probe prints line breaks as a backslash and "n", which keeps each text on one output
    // line; hence the doubled backslashes here.
    EXPECT_EQ(lines[1].rfind("Невозможно установить Zelvan.Parlevox.\\n\\n", 0), 0u) << lines[1];
  }
}

TEST_F(ProcessLanguageTest, TheLanguageIsFixedAtTheFirstCall) {
  // The second command brings in a Russian locale after the language was first asked for, yet both
  // it and the text that follows stay Turkish.
  const std::vector<std::string> lines = Probe({{"LANG", "tr_TR.UTF-8"}}, {"lang", "relang:ru_RU.UTF-8", "text:15"});
  EXPECT_EQ(lines, (std::vector<std::string>{"tr", "tr", "Zelvan.Parlevox kurulum sihirbazı"}));
}

TEST_F(ProcessLanguageTest, LinksAreBuiltFromTheSettingsFile) {
  // Must come before the Probe calls, which pass the file on only if it exists by then. Both calls
  // below read this same file.
  WriteFileText(home_.root() + "/settings.ini",
                "[links]\nsupport_host = help.example.org\nredirect_host = r.example.org\n"
                "[accounts]\nhost_international = id.example.org\nhost_ru = id.example.ru\nhost_tr = id.example.tr\n");
  // Covers the whole chain for Russian: its own account host, a help link without a query, and the
  // redirect wrapped around it.
  const std::vector<std::string> ru = Probe({{"LANG", "ru_RU.UTF-8"}}, {"text:2", "redirect:10"});
  EXPECT_EQ(ru, (std::vector<std::string>{
                    "https://id.example.ru/auth/token",
                    "https://r.example.org/redir/dtype=stred/pid=2/cid=72021/path=info.win.ru/*data=url=https%253A//"
                    "help.example.org/support/parlevox-desktop/installation.html%2523dont-install"}));
  // Ukrainian has no account host of its own and takes the international one. Key 22 is requested
  // as plain text here, so its address appears unencoded.
  const std::vector<std::string> uk = Probe({{"LANG", "uk_UA.UTF-8"}}, {"text:2", "text:22"});
  EXPECT_EQ(uk,
            (std::vector<std::string>{"https://id.example.org/auth/token",
                                      "feedback https://help.example.org/support/parlevox-desktop/troubleshooting.html"
                                      "?lang=en&fileaddr=%{logName}@"}));
}

}  // namespace
}  // namespace parlevox::testing
