// Every tracker event the program counts, named once.
#pragma once

namespace parlevox::events {

// Install runs.
inline constexpr int kInstallRunStarted = 78253;
inline constexpr int kUpgradeRunStarted = 78369;
inline constexpr int kSilentInstallRun = 78406;
// A silent install failed, the run ended with a LauncherException, or the
// wizard received InstallFailed.
inline constexpr int kInstallFailed = 78351;
inline constexpr int kInstallFailedCode2 = 78348;
inline constexpr int kDownloadFailed = 78362;

// End of a run that sends telemetry.
inline constexpr int kRunFailed = 78360;
inline constexpr int kRunEnded = 78806;

// Operating-system versions, newest first.
inline constexpr int kWindows10 = 78645;
inline constexpr int kWindows81 = 78644;
inline constexpr int kWindows8 = 78321;
inline constexpr int kWindows7 = 78320;
inline constexpr int kWindowsVista = 78319;
inline constexpr int kWindows2003Sp2 = 78318;
inline constexpr int kWindows2003Sp1 = 78317;
inline constexpr int kWindows2003 = 78316;
inline constexpr int kWindowsXpSp3 = 78315;
inline constexpr int kWindowsXpSp2 = 78314;
inline constexpr int kWindowsXpSp1 = 78313;
inline constexpr int kWindowsXp = 78312;

// The installation's steps.
inline constexpr int kDownloadStarted = 78361;
inline constexpr int kInstallerLaunchStarted = 78364;
inline constexpr int kDownloadAndLaunchSucceeded = 78365;

// Download durations: at most 1, 10, 20 ... 1920 seconds, longer, and a
// wrapped tick counter.
inline constexpr int kDownloadWithin1s = 78414;
inline constexpr int kDownloadWithin10s = 78409;
inline constexpr int kDownloadWithin20s = 78410;
inline constexpr int kDownloadWithin30s = 78411;
inline constexpr int kDownloadWithin40s = 78412;
inline constexpr int kDownloadWithin50s = 78413;
inline constexpr int kDownloadWithin60s = 78370;
inline constexpr int kDownloadWithin120s = 78371;
inline constexpr int kDownloadWithin240s = 78372;
inline constexpr int kDownloadWithin480s = 78373;
inline constexpr int kDownloadWithin960s = 78374;
inline constexpr int kDownloadWithin1920s = 78375;
inline constexpr int kDownloadLonger = 78376;
inline constexpr int kDownloadClockWrapped = 78377;

// The user and the wizard.
inline constexpr int kReportAgreed = 78330;
inline constexpr int kWizardClosedEarly = 78260;
inline constexpr int kWizardHidden = 78267;

// Hand-off.
inline constexpr int kStartedWithStampedKey = 78861;
inline constexpr int kCodeExchangeStarted = 78862;
inline constexpr int kCodeExchangeGaveToken = 78863;
inline constexpr int kCodeExchangeGaveNoToken = 78864;

// Windows 7 certificate library.
inline constexpr int kOutdatedCrypt32 = 78893;
inline constexpr int kUnreadableCrypt32 = 78894;

}  // namespace parlevox::events
