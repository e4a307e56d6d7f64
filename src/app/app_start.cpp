#include "app/app_start.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>

#include "app/main_window.h"
#include "pool/pump.h"
#include "workflow/window_ops.h"
#include "workflow/workflow.h"

namespace {

void ReleaseAtExit() {
  ReleaseAppState();
}

}  // namespace

bool InstallChineseTranslations() {
  static const bool installed = [] {
    if (QCoreApplication::instance() == nullptr) return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString name = QStringLiteral("qtbase_zh_CN");
    const bool loaded =
        translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        translator->load(name,
                         QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
    if (!loaded) {
      delete translator;
      return false;
    }
    return QCoreApplication::installTranslator(translator);
  }();
  return installed;
}

void BeginApplication() {
  ReserveBatchDescriptors();
  InstallChineseTranslations();
  InitAppState();
  // The process ends by quick_exit when the window closes, so the hook goes there.
  std::at_quick_exit(ReleaseAtExit);
  SetPumpFunction(ProcessPendingEvents);
}

MainWindow* OpenMainWindow() {
  auto* window = new MainWindow();
  window->show();
  return window;
}

int RunApplication(int argc, char** argv) {
  QApplication application(argc, argv);
  BeginApplication();
  OpenMainWindow();
  application.exec();
  // The loop only returns if something quits it; the process still ends as a window close ends
  // it, without tearing down what running jobs may use.
  OnMainWindowDestroyed();
}
