// Speed-test code that includes the troubleshooter: speed does not link diagnose, so the
// troubleshooter's folder is not on its include path and this does not compile.
#include "diagnose/troubleshooter.h"

int main() {
  return 0;
}
