// bmp565-gui: the converter's window.
#include <unistd.h>

#include <QApplication>
#include <cstdio>

#include "clipboard_keeper.h"
#include "convert_job.h"
#include "main_window.h"

int main(int argc, char** argv) {
  int status = 0;
  {
    QApplication Application(argc, argv);
    useWindowLanguage();
    {
      TForm1 Form1;
      Form1.show();
      status = QApplication::exec();
    }
    keepClipboardAfterExit();
  }
  // A Convert command still waiting on a read that never returns (a hung
  // share) is not waited for, nor are its thread's last steps run into the
  // program's shutdown.
  if (ConvertJob::running() > 0) {
    std::fflush(nullptr);
    ::_exit(status);
  }
  return status;
}
