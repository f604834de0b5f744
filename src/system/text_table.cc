#include "system/text_table.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace parlevox {
namespace {

struct TableEntry {
  int key;
  std::array<TableText, kTextLanguageCount> texts;  // en, ru, tr, uk
};

constexpr TableText Plain(std::string_view text) { return {TextHost::kNone, text, {}}; }
constexpr TableText Link(TextHost host, std::string_view head, std::string_view tail) { return {host, head, tail}; }

// Links carry a host setting between head and tail, so the hosts stay
// deployment settings and are read at lookup time.
constexpr TableEntry kTable[] = {
    {1,
     {Plain("Are you sure you want to quit the Zelvan.Parlevox installation wizard?"),
      Plain("Вы действительно хотите выйти из мастера установки Zelvan.Parlevox?"),
      Plain("Zelvan.Parlevox kurulum sihirbazından çıkmak istediğinize emin misiniz?"),
      Plain("Ви справді бажаєте вийти з майстра встановлення Zelvan.Parlevox?")}},
    {2,
     {Link(TextHost::kAccountsInternational, "https://", "/auth/token"),
      Link(TextHost::kAccountsRu, "https://", "/auth/token"), Link(TextHost::kAccountsTr, "https://", "/auth/token"),
      Link(TextHost::kAccountsInternational, "https://", "/auth/token")}},
    {4,
     {Plain("Unable to download Zelvan.Parlevox."), Plain("Не удалось загрузить Zelvan.Parlevox."),
      Plain("Zelvan.Parlevox indirilemedi."), Plain("Не вдалося завантажити Zelvan.Parlevox.")}},
    {8,
     {Plain("Zelvan.Parlevox cannot be installed.\n\nThis software is not compatible with your operating system. "
            "Zelvan.Parlevox is compatible with Windows 7, Windows 8 and Windows 10."),
      Plain("Невозможно установить Zelvan.Parlevox.\n\nЭта программа несовместима с вашей операционной системой. "
            "Zelvan.Parlevox совместим с Windows 7, Windows 8 и Windows 10."),
      Plain("Zelvan.Parlevox kurulamıyor.\n\nBu yazılım işletim sisteminizle uyumlu değil. "
            "Zelvan.Parlevox; Windows 7, Windows 8 ve Windows 10 ile uyumludur."),
      Plain("Неможливо встановити Zelvan.Parlevox.\n\nЦя програма несумісна з вашою операційною системою. "
            "Zelvan.Parlevox сумісний з Windows 7, Windows 8 і Windows 10.")}},
    {9,
     {Plain("Your version of Windows 7 is outdated. Update your system to install Zelvan Parlevox. "
            "Click OK to learn more."),
      Plain("Ваша версия Windows 7 устарела. Обновите систему, чтобы установить Zelvan.Parlevox. "
            "Нажмите OK, чтобы узнать подробнее."),
      Plain("Windows 7 sürümünüz güncel değil. Zelvan.Parlevox'u kurmak için sisteminizi güncelleyin. "
            "Daha fazla bilgi için Tamam'a tıklayın."),
      Plain("Ваша версія Windows 7 застаріла. Оновіть систему, щоб встановити Zelvan.Parlevox. "
            "Натисніть OK, щоб дізнатися більше.")}},
    {10,
     {Link(TextHost::kSupport, "info https://", "/support/parlevox-desktop/installation.html?lang=en#dont-install"),
      Link(TextHost::kSupport, "info https://", "/support/parlevox-desktop/installation.html#dont-install"),
      Link(TextHost::kSupport, "info https://", "/support/parlevox-desktop/installation.html?lang=tr#dont-install"),
      Link(TextHost::kSupport, "info https://", "/support/parlevox-desktop/installation.html?lang=uk#dont-install")}},
    {12,
     {Plain("Unable to install Zelvan.Parlevox.\nWould you like to send a bug report to Zelvan?"),
      Plain("Не удалось установить Zelvan.Parlevox.\nОтправить в Zelvan отчёт об ошибке?"),
      Plain("Zelvan.Parlevox kurulamadı.\nZelvan'a hata raporu göndermek ister misiniz?"),
      Plain("Не вдалося встановити Zelvan.Parlevox.\nНадіслати до Zelvan звіт про помилку?")}},
    {14,
     {Plain("An error occurred while installing Zelvan.Parlevox"),
      Plain("При установке Zelvan.Parlevox произошла ошибка"), Plain("Zelvan.Parlevox kurulurken bir hata oluştu"),
      Plain("Під час встановлення Zelvan.Parlevox сталася помилка")}},
    {15,
     {Plain("Zelvan.Parlevox installation wizard"), Plain("Мастер установки Zelvan.Parlevox"),
      Plain("Zelvan.Parlevox kurulum sihirbazı"), Plain("Майстер встановлення Zelvan.Parlevox")}},
    // The stages shown by the wizard's terminal face.
    {16,
     {Plain("Downloading Zelvan.Parlevox..."), Plain("Загрузка Zelvan.Parlevox..."),
      Plain("Zelvan.Parlevox indiriliyor..."), Plain("Завантаження Zelvan.Parlevox...")}},
    {17,
     {Plain("Extracting Zelvan.Parlevox..."), Plain("Распаковка Zelvan.Parlevox..."),
      Plain("Zelvan.Parlevox ayıklanıyor..."), Plain("Розпакування Zelvan.Parlevox...")}},
    {18,
     {Plain("Installing Zelvan.Parlevox..."), Plain("Установка Zelvan.Parlevox..."),
      Plain("Zelvan.Parlevox kuruluyor..."), Plain("Встановлення Zelvan.Parlevox...")}},
    {19,
     {Plain("Zelvan.Parlevox is installed."), Plain("Zelvan.Parlevox установлен."), Plain("Zelvan.Parlevox kuruldu."),
      Plain("Zelvan.Parlevox встановлено.")}},
    // The installation succeeded, but its hand-off to the application did not start.
    {20,
     {Plain("Zelvan.Parlevox is installed, but it could not be started."),
      Plain("Zelvan.Parlevox установлен, но его не удалось запустить."),
      Plain("Zelvan.Parlevox kuruldu, ancak başlatılamadı."),
      Plain("Zelvan.Parlevox встановлено, але його не вдалося запустити.")}},
    {21,
     {Plain("Unable to extract Zelvan.Parlevox."), Plain("Не удалось распаковать Zelvan.Parlevox."),
      Plain("Zelvan.Parlevox ayıklanamadı."), Plain("Не вдалося розпакувати Zelvan.Parlevox.")}},
    {22,
     {Link(TextHost::kSupport, "feedback https://",
           "/support/parlevox-desktop/troubleshooting.html?lang=en&fileaddr=%{logName}@"),
      Link(TextHost::kSupport, "feedback https://",
           "/support/parlevox-desktop/troubleshooting.html?lang=ru&fileaddr=%{logName}@"),
      Link(TextHost::kSupport, "feedback https://",
           "/support/parlevox-desktop/troubleshooting.html?lang=tr&fileaddr=%{logName}@"),
      Link(TextHost::kSupport, "feedback https://",
           "/support/parlevox-desktop/troubleshooting.html?lang=en&fileaddr=%{logName}@")}},
    // What the wizard's window tells assistive technology: what is happening,
    // and how it is used from the keyboard.
    {30,
     {Plain("Downloading Zelvan.Parlevox"), Plain("Загрузка Zelvan.Parlevox"), Plain("Zelvan.Parlevox indiriliyor"),
      Plain("Завантаження Zelvan.Parlevox")}},
    {31,
     {Plain("Extracting Zelvan.Parlevox"), Plain("Распаковка Zelvan.Parlevox"), Plain("Zelvan.Parlevox ayıklanıyor"),
      Plain("Розпакування Zelvan.Parlevox")}},
    {32,
     {Plain("Installing Zelvan.Parlevox"), Plain("Установка Zelvan.Parlevox"), Plain("Zelvan.Parlevox kuruluyor"),
      Plain("Встановлення Zelvan.Parlevox")}},
    {33,
     {Plain("Zelvan.Parlevox is installed"), Plain("Zelvan.Parlevox установлен"), Plain("Zelvan.Parlevox kuruldu"),
      Plain("Zelvan.Parlevox встановлено")}},
    {34,
     {Plain("Enter hides this window while the installation goes on. Escape asks whether to stop the download."),
      Plain("Enter скрывает это окно, установка при этом продолжается. Escape спрашивает, остановить ли загрузку."),
      Plain("Enter bu pencereyi gizler, kurulum devam eder. Escape indirmenin durdurulup durdurulmayacağını sorar."),
      Plain("Enter ховає це вікно, встановлення при цьому триває. Escape питає, чи зупинити завантаження.")}},
};

constexpr std::array<std::string_view, kTextLanguageCount> kCodes = {"en", "ru", "tr", "uk"};

}  // namespace

std::optional<TextLanguage> TextLanguageForCode(std::string_view code) {
  for (int index = 0; index < kTextLanguageCount; ++index) {
    if (EqualsIgnoreAsciiCase(code, kCodes[index])) return static_cast<TextLanguage>(index);
  }
  return std::nullopt;
}

std::string_view TextLanguageCode(TextLanguage language) { return kCodes[static_cast<int>(language)]; }

const TableText* FindTableText(int key, TextLanguage language) {
  const auto* entry =
      std::find_if(std::begin(kTable), std::end(kTable), [key](const TableEntry& e) { return e.key == key; });
  if (entry == std::end(kTable)) return nullptr;
  return &entry->texts[static_cast<int>(language)];
}

}  // namespace parlevox
