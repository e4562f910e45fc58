#pragma once

#include <QString>

// The user guide that Help > Readme opens: quib.pdf in the working folder when
// there is one there; otherwise the guide beside the program (a build) or
// where the installation put it; failing all, quib.pdf in the working folder
// again, which the desktop then cannot open.
QString GuideFile(const QString &workingFolder, const QString &programFolder);
