#include "app/Unit1.h"

void TForm1::setupUpdate() {}

void TForm1::FirstRunFill() {}
