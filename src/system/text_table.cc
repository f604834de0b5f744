/*
 * Holds the wizard's messages, failure reasons and service links in four languages and finds them
 * by number. A caller turns a language code into a TextLanguage, then asks for a key in that
 * language and gets a pointer to the stored pieces: head, host kind and tail. The pieces are
 * handed over unjoined, and placeholders such as %1 are still in them. Everything here is
 * constant, so the calls need no lock and no order. The numeric order of the languages is shared
 * by the enum, the code list and the texts of each row, so the three have to change together.
 */
#include "system/text_table.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace parlevox {
namespace {

// One row: a number and its text in each language. Only literal types are used, which lets the
// table be constexpr: it is built at compile time, needs no start-up code and can be read even
// while other static objects are being initialised. A std::string member would end that. Rows are
// filled by position, the number first and then the texts, so the order of the two members matters
// to each row.
struct TableEntry {
  // Callers name a text by this number, so an existing number has to keep its meaning when rows
  // are added. Gaps are allowed: the table goes from 2 to 4 and from 34 to 40. Duplicates are not
  // useful, because the search stops at the first match and a second row with the same number
  // would never be returned.
  int key;
  // Indexed by the numeric value of TextLanguage, so position alone decides the language: with the
  // last two texts of a row swapped, Turkish readers would get Ukrainian. The compiler rejects a
  // fifth text but accepts only three, and then the last one becomes a TableText with kNone and
  // two empty views, which the lookup would return like any other. A new row therefore needs all
  // four, even where two are alike, as the Russian and Ukrainian texts of key 52 are.
  std::array<TableText, kTextLanguageCount> texts;  // en, ru, tr, uk
};

// Puts the whole text in head and leaves tail empty, so joining head, host value and tail gives
// the text unchanged. Placeholders are kept as written and must be filled by number, not by
// position: key 68 has %1 before %2 in English, but %2 before %1 in Turkish. The view borrows its
// characters, which is fine for string literals because they last as long as the program.
constexpr TableText Plain(std::string_view text) { return {TextHost::kNone, text, {}}; }
// Records which host setting belongs between the two pieces, not its value, so the row can stay
// constant. The host may differ by language: for key 2, Russian names kAccountsRu and Turkish
// kAccountsTr, while English and Ukrainian share kAccountsInternational. The heads end in two
// slashes and the tails begin with one, so the setting has to be a bare host without scheme or
// closing slash. The heads of keys 10 and 22 also start with a word and a blank, so their joined
// text is more than an address.
constexpr TableText Link(TextHost host, std::string_view head, std::string_view tail) { return {host, head, tail}; }

// Links carry a host setting between head and tail, so the hosts stay
// deployment settings and are read at lookup time.
constexpr TableEntry kTextTable[] = {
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
    // Why an installation failed: the stable words of the run log (English), and
    // what the wizard and its terminal face show.
    {40,
     {Plain("name not resolved [%1]"), Plain("имя сервера не найдено [%1]"), Plain("sunucu adı çözümlenemedi [%1]"),
      Plain("ім'я сервера не знайдено [%1]")}},
    {41,
     {Plain("connection refused or unreachable [%1]"), Plain("соединение отклонено или сервер недоступен [%1]"),
      Plain("bağlantı reddedildi veya sunucuya ulaşılamıyor [%1]"),
      Plain("з'єднання відхилено або сервер недоступний [%1]")}},
    {42,
     {Plain("TLS refused: untrusted chain"), Plain("TLS отклонён: недоверенная цепочка сертификатов"),
      Plain("TLS reddedildi: güvenilmeyen sertifika zinciri"),
      Plain("TLS відхилено: ненадійний ланцюжок сертифікатів")}},
    {43,
     {Plain("TLS refused: organisation not Zelvan"), Plain("TLS отклонён: организация не Zelvan"),
      Plain("TLS reddedildi: kuruluş Zelvan değil"), Plain("TLS відхилено: організація не Zelvan")}},
    {44,
     {Plain("TLS refused: key not pinned"), Plain("TLS отклонён: ключ не закреплён"),
      Plain("TLS reddedildi: anahtar sabitlenmemiş"), Plain("TLS відхилено: ключ не закріплено")}},
    {45,
     {Plain("TLS refused: host name mismatch"), Plain("TLS отклонён: имя сервера не совпадает"),
      Plain("TLS reddedildi: sunucu adı eşleşmiyor"), Plain("TLS відхилено: ім'я сервера не збігається")}},
    {46,
     {Plain("proxy refused the connection [%1 answered %2]"),
      Plain("прокси-сервер отклонил соединение [%1 ответил %2]"), Plain("proxy bağlantıyı reddetti [%1 yanıtı: %2]"),
      Plain("проксі-сервер відхилив з'єднання [%1 відповів %2]")}},
    {47,
     {Plain("proxy unreachable [%1]"), Plain("прокси-сервер недоступен [%1]"), Plain("proxy'ye ulaşılamıyor [%1]"),
      Plain("проксі-сервер недоступний [%1]")}},
    {48,
     {Plain("proxy asks for credentials [%1]"), Plain("прокси-сервер запрашивает учётные данные [%1]"),
      Plain("proxy kimlik bilgileri istiyor [%1]"), Plain("проксі-сервер запитує облікові дані [%1]")}},
    {49,
     {Plain("proxy refused the credentials [%1]"), Plain("прокси-сервер отклонил учётные данные [%1]"),
      Plain("proxy kimlik bilgilerini reddetti [%1]"), Plain("проксі-сервер відхилив облікові дані [%1]")}},
    {50,
     {Plain("stalled, no data for %1 s"), Plain("загрузка остановилась: нет данных %1 с"),
      Plain("indirme durdu, %1 sn boyunca veri gelmedi"), Plain("завантаження зупинилося: немає даних %1 с")}},
    {51,
     {Plain("connection cut"), Plain("соединение прервано"), Plain("bağlantı kesildi"), Plain("з'єднання перервано")}},
    {52, {Plain("HTTP status %1"), Plain("HTTP-статус %1"), Plain("HTTP durumu %1"), Plain("HTTP-статус %1")}},
    {53,
     {Plain("size mismatch"), Plain("размер не совпадает"), Plain("boyut uyuşmuyor"), Plain("розмір не збігається")}},
    {54,
     {Plain("signature refused: unsigned"), Plain("подпись отклонена: файл не подписан"),
      Plain("imza reddedildi: dosya imzalı değil"), Plain("підпис відхилено: файл не підписано")}},
    {55,
     {Plain("signature refused: digest mismatch"), Plain("подпись отклонена: дайджест не совпадает"),
      Plain("imza reddedildi: özet uyuşmuyor"), Plain("підпис відхилено: дайджест не збігається")}},
    {56,
     {Plain("signature refused: untrusted signer"), Plain("подпись отклонена: недоверенный подписант"),
      Plain("imza reddedildi: güvenilmeyen imzalayan"), Plain("підпис відхилено: ненадійний підписувач")}},
    {57,
     {Plain("signature refused: expired signer"),
      Plain("подпись отклонена: срок действия сертификата подписанта истёк"),
      Plain("imza reddedildi: imzalayanın sertifikasının süresi dolmuş"),
      Plain("підпис відхилено: строк дії сертифіката підписувача минув")}},
    {58,
     {Plain("signature refused: wrong usage"), Plain("подпись отклонена: сертификат не предназначен для подписи кода"),
      Plain("imza reddedildi: sertifika kod imzalamak için değil"),
      Plain("підпис відхилено: сертифікат не призначений для підпису коду")}},
    {59,
     {Plain("signature refused: invalid signature"), Plain("подпись отклонена: недействительная подпись"),
      Plain("imza reddedildi: geçersiz imza"), Plain("підпис відхилено: недійсний підпис")}},
    {60,
     {Plain("signature refused: file unreadable"), Plain("подпись отклонена: файл не читается"),
      Plain("imza reddedildi: dosya okunamıyor"), Plain("підпис відхилено: файл не читається")}},
    {61, {Plain("signature refused"), Plain("подпись отклонена"), Plain("imza reddedildi"), Plain("підпис відхилено")}},
    {62, {Plain("disk full [%1]"), Plain("диск заполнен [%1]"), Plain("disk dolu [%1]"), Plain("диск заповнено [%1]")}},
    {63,
     {Plain("not writable [%1]"), Plain("нет прав на запись [%1]"), Plain("yazılamıyor [%1]"),
      Plain("немає прав на запис [%1]")}},
    {64,
     {Plain("installer exited with %1"), Plain("установщик завершился с кодом %1"),
      Plain("kurulum programı %1 koduyla çıktı"), Plain("інсталятор завершився з кодом %1")}},
    {65,
     {Plain("installer ended by signal %1"), Plain("установщик остановлен сигналом %1"),
      Plain("kurulum programı %1 sinyaliyle sonlandırıldı"), Plain("інсталятор зупинено сигналом %1")}},
    {66,
     {Plain("transfer failed [%1]"), Plain("ошибка передачи [%1]"), Plain("aktarım başarısız [%1]"),
      Plain("помилка передавання [%1]")}},
    {67,
     {Plain("unexpected error [%1]"), Plain("непредвиденная ошибка [%1]"), Plain("beklenmeyen hata [%1]"),
      Plain("непередбачена помилка [%1]")}},
    {68,
     {Plain("[received %1 of %2 bytes]"), Plain("[получено %1 из %2 байт]"), Plain("[%2 bayttan %1 bayt alındı]"),
      Plain("[отримано %1 з %2 байтів]")}},
    {69,
     {Plain("[received %1 bytes]"), Plain("[получено %1 байт]"), Plain("[%1 bayt alındı]"),
      Plain("[отримано %1 байтів]")}},
    // What to do about it, one sentence each.
    {70,
     {Plain("Check your Internet connection and proxy settings, then run the installation again."),
      Plain("Проверьте подключение к Интернету и настройки прокси-сервера, затем снова запустите установку."),
      Plain("İnternet bağlantınızı ve proxy ayarlarınızı kontrol edin, ardından kurulumu yeniden çalıştırın."),
      Plain("Перевірте підключення до Інтернету та налаштування проксі-сервера, потім знову запустіть встановлення.")}},
    {71,
     {Plain("Check the user name and password for your proxy, then run the installation again."),
      Plain("Проверьте имя пользователя и пароль для прокси-сервера, затем снова запустите установку."),
      Plain("Proxy kullanıcı adınızı ve parolanızı kontrol edin, ardından kurulumu yeniden çalıştırın."),
      Plain("Перевірте ім'я користувача та пароль для проксі-сервера, потім знову запустіть встановлення.")}},
    {72,
     {Plain("Free some disk space, then run the installation again."),
      Plain("Освободите место на диске, затем снова запустите установку."),
      Plain("Diskte yer açın, ardından kurulumu yeniden çalıştırın."),
      Plain("Звільніть місце на диску, потім знову запустіть встановлення.")}},
    {73,
     {Plain("Make sure that your cache folder can be written to, then run the installation again."),
      Plain("Убедитесь, что в папку кэша можно записывать, затем снова запустите установку."),
      Plain("Önbellek klasörünüzün yazılabilir olduğundan emin olun, ardından kurulumu yeniden çalıştırın."),
      Plain("Переконайтеся, що до папки кешу можна записувати, потім знову запустіть встановлення.")}},
    {74,
     {Plain("The downloaded file is not the genuine installer; do not run it, and ask Zelvan support for help: %1"),
      Plain("Загруженный файл не является подлинным установщиком: не запускайте его и обратитесь в службу поддержки "
            "Zelvan: %1"),
      Plain("İndirilen dosya gerçek kurulum programı değil; çalıştırmayın ve Zelvan desteğinden yardım isteyin: %1"),
      Plain("Завантажений файл не є справжнім інсталятором: не запускайте його та зверніться до служби підтримки "
            "Zelvan: %1")}},
    {75,
     {Plain("The download server cannot deliver the file right now; try again later."),
      Plain("Сервер загрузки сейчас не может отдать файл; попробуйте позже."),
      Plain("İndirme sunucusu dosyayı şu anda veremiyor; daha sonra yeniden deneyin."),
      Plain("Сервер завантаження зараз не може віддати файл; спробуйте пізніше.")}},
    {76,
     {Plain("The secure connection to the download server could not be trusted; check your computer's date and time, "
            "and whether a proxy or security program intercepts secure connections."),
      Plain("Защищённому соединению с сервером загрузки нельзя доверять; проверьте дату и время на компьютере и не "
            "перехватывает ли защищённые соединения прокси-сервер или антивирус."),
      Plain("İndirme sunucusuyla kurulan güvenli bağlantıya güvenilemedi; bilgisayarınızın tarih ve saatini, ayrıca "
            "bir proxy'nin veya güvenlik programının güvenli bağlantılara müdahale edip etmediğini kontrol edin."),
      Plain("Захищеному з'єднанню з сервером завантаження не можна довіряти; перевірте дату й час на комп'ютері та чи "
            "не перехоплює захищені з'єднання проксі-сервер або антивірус.")}},
    {77,
     {Plain("Run the installation again; if it fails again, ask Zelvan support for help."),
      Plain("Снова запустите установку; если ошибка повторится, обратитесь в службу поддержки Zelvan."),
      Plain("Kurulumu yeniden çalıştırın; yine başarısız olursa Zelvan desteğinden yardım isteyin."),
      Plain("Знову запустіть встановлення; якщо помилка повториться, зверніться до служби підтримки Zelvan.")}},
    // A busy server's pause, and the proxy's question for credentials.
    {80,
     {Plain("The server is busy; trying again in %1 s"), Plain("Сервер занят; повторная попытка через %1 с"),
      Plain("Sunucu meşgul; %1 sn sonra yeniden denenecek"), Plain("Сервер зайнятий; повторна спроба через %1 с")}},
    {81,
     {Plain("Proxy authentication"), Plain("Аутентификация на прокси-сервере"), Plain("Proxy kimlik doğrulaması"),
      Plain("Автентифікація на проксі-сервері")}},
    {82,
     {Plain("The proxy %1 asks for a user name and password."),
      Plain("Прокси-сервер %1 запрашивает имя пользователя и пароль."),
      Plain("%1 proxy'si bir kullanıcı adı ve parola istiyor."),
      Plain("Проксі-сервер %1 запитує ім'я користувача та пароль.")}},
    {83, {Plain("User name:"), Plain("Имя пользователя:"), Plain("Kullanıcı adı:"), Plain("Ім'я користувача:")}},
    {84, {Plain("Password:"), Plain("Пароль:"), Plain("Parola:"), Plain("Пароль:")}},
};

// Position n holds the code of the language whose enum value is n: "tr" stands at 2 and kTurkish
// is 2. Both directions of the conversion read this one list, so they cannot disagree. A new
// language needs its enumerator, a larger kTextLanguageCount, a code at the same position here and
// one more text in each row. The array takes its size from the count, so a forgotten code would
// still compile, as an empty view.
constexpr std::array<std::string_view, kTextLanguageCount> kCodes = {"en", "ru", "tr", "uk"};

}  // namespace

// Compares the whole code, so only the two-letter forms match; a locale name such as "en-US" gives
// nullopt unless the caller cuts it down first. The choice of a fallback language is left to the
// caller, who can tell an unknown code from a real request for English.
std::optional<TextLanguage> TextLanguageForCode(std::string_view code) {
  // The index serves as both the position in kCodes and the future enum value, so this one bound
  // keeps the array access and the cast below within 0 to 3. The codes differ from each other, so
  // at most one can match and the order of the comparisons does not affect the result.
  for (int index = 0; index < kTextLanguageCount; ++index) {
    // For "UK" the comparisons at 0, 1 and 2 fail, the one at 3 succeeds, and the cast of 3 gives
    // kUkrainian. The cast is right only while the enumerators count up from 0 without gaps in the
    // order of kCodes. An enumerator inserted in the middle, without its code at the same place,
    // would yield the wrong language and no compile error.
    if (EqualsIgnoreAsciiCase(code, kCodes[index])) return static_cast<TextLanguage>(index);
  }
  // Reached for any code outside the list, an empty one included. A plain TextLanguage could not
  // express this, since the value 0 already means English.
  return std::nullopt;
}

// The inverse of TextLanguageForCode: kTurkish gives "tr", and "tr" gives kTurkish again. A code
// that was read as "TR" comes back in lower case, because the list's own spelling is returned. The
// value is used as an index without a range check, so a number cast to TextLanguage from elsewhere
// has to be known to lie in 0 to 3 first. The view refers to a literal and may be kept for the
// whole run.
std::string_view TextLanguageCode(TextLanguage language) { return kCodes[static_cast<int>(language)]; }

// The result points into the constant table: the caller does not own it, must not free it, and may
// keep it for the whole run. A null result speaks of the key alone, and callers have to test for
// it before reading the text. There is no fallback between languages, so a row's text is returned
// as it stands for the language asked for. As in TextLanguageCode, the language must be one of the
// four enumerators.
const TableText* FindTableText(int key, TextLanguage language) {
  // A linear scan from the first row: key 1 matches at once, key 84 only after all the other rows
  // have been compared. The rows now stand in ascending order, but nothing here relies on it, so a
  // row can be placed beside related ones. A binary search would turn that order into a rule that
  // each new row must keep.
  const auto* entry =
      std::find_if(std::begin(kTextTable), std::end(kTextTable), [key](const TableEntry& e) { return e.key == key; });
  // The end pointer lies one past the last row, so this test has to come before entry is read.
  // Numbers in the gaps, such as 3 or 35, and any below 1 or above 84 leave here. They give
  // nullptr and not an empty text, which lets a caller notice a wrong number.
  if (entry == std::end(kTextTable)) return nullptr;
  // Takes the address of the table's own element, not of a local copy, which is why the pointer
  // outlives the call. For key 22 and kTurkish the index is 2, the third text: kSupport with the
  // "feedback" head and the tail that asks for lang=tr.
  return &entry->texts[static_cast<int>(language)];
}

}  // namespace parlevox
