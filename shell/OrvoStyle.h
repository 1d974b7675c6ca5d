// The application's one look: a style sheet set on the application object once, in main(),
// before the first window is created. It colours every form of the station program.
//
// A control that keeps its own look carries the dynamic property "tag" with the value
// OrvoStyle::OptOutTag (9999): the sheet gives such controls a neutral rule of their own
// (no skin background, no skin border), and a control with a style sheet of its own wins
// over the application's sheet anyway.
#pragma once

#include <QString>

class QApplication;
class QWidget;

namespace OrvoStyle {

constexpr int OptOutTag = 9999;

// The style sheet text.
QString StyleSheet();
// Puts the sheet on the application.
void Apply(QApplication *app);
// Marks a control as keeping its own look.
void OptOut(QWidget *widget);
bool IsOptedOut(const QWidget *widget);

} // namespace OrvoStyle
