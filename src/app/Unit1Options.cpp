#include "app/Unit1.h"

void TForm1::setupOptions() {}

void TForm1::ApplyCurTheme() {}

void TForm1::WriteSetting() {}
