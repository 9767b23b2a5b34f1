#pragma once
// Marks the control that has the input focus: its background colour changes (optionally
// bold text), a filled box is drawn around it and an indicator character stands to its
// left. Every window owns one instance (Window does this for its subclasses).
//
// Box and indicator are two small widgets placed beside the control in its parent: the
// box below the control, the indicator on top. They follow the control when it moves or
// is resized (the window is resized, a layout changes) and vanish when the focus leaves.
// The instance acts from Init on, and only on the controls of its own window: a window
// inside it (a window in the frame's area) has an instance of its own, which marks them.
// This platform has no touch keyboard: enableOSK() stays off whatever is set.
#include <QColor>
#include <QObject>
#include <QPalette>

#include "ui/FixedColours.h"
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

class QWidget;
class QLabel;

namespace qav::ui {

// Space between a prompt and its control that leaves room for the focus indicator.
inline constexpr int kPromptSpacing = 14;

class FocusHighlightClass : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool changeColor = true;
        // The focused entry's background and the text on it (FixedColours.h: both or neither).
        QColor backgroundColor = colours::focusedEntry().background();
        QColor textColor = colours::focusedEntry().text();
        bool useBoldText = false;
        QColor backgroundColorRequired = colours::focusedEntry().background();
        QColor textColorRequired = colours::focusedEntry().text();
        bool displayBox = true;
        QColor boxFillColor = colours::focusBoxFill;
        QColor boxBorderColor = colours::focusBoxBorder;
        int boxSize = 2;
        QColor boxFillColorRequired = colours::focusBoxFill;
        QColor boxBorderColorRequired = colours::focusBoxBorder;
        bool displayIndicator = true;
        QColor indicatorColor = colours::focusIndicator().text();
        QColor indicatorBackground = colours::focusIndicator().background();
        QString indicatorCharacter = QStringLiteral("»");
        int indicatorOffset = 8;
    };
    // The settings every window of the program uses.
    static Options standard() { return Options{}; }

    // Construct: watches the focus inside `window` (not owned; the instance is its child).
    explicit FocusHighlightClass(QWidget* window);
    ~FocusHighlightClass() override; // Destruct: restores the control that has the highlight

    // Init: stores the options (the indicator is cut to 2 characters) and excludes the
    // control kinds that take no keyboard or selection input.
    void init(const Options& options = standard());
    const Options& options() const { return options_; }
    // SetEnableOSK: with a value, the process-wide touch flag := value != 0; then this
    // instance follows the flag. There is no touch keyboard here, so it only records it.
    void setEnableOSK(std::optional<int> value);
    bool enableOSK() const { return enableOsk_; }

    void reset();                   // SetColor(0), SetBox(0)
    void setControl(QWidget* control);
    bool isEligible(QWidget* control) const;
    bool isKeyboardControl(QWidget* control) const;
    void setColor(bool on);
    void setBox(bool on);
    // Controls of this class (and of classes derived from it) are never highlighted.
    void addExcludedType(const char* className);

    QWidget* control() const { return current_; } // the control with the highlight (SCFIELD)
    QWidget* boxWidget() const;
    QWidget* indicatorWidget() const;

    // A control that requires input gets the "required" colours.
    static void setRequired(QWidget* control, bool required = true);
    static bool isRequired(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged(QWidget* old, QWidget* now);
    // True for a control of this window that no window inside it marks itself.
    bool serves(const QWidget* control) const;
    void placeDecorations();
    static QWidget* focusTarget(QWidget* w);

    QWidget* window_;
    Options options_;
    bool enableOsk_ = false;
    bool initialised_ = false; // Init has been called
    std::vector<QString> excluded_;
    QPointer<QWidget> current_;
    // What setColor(true) changed, to restore it.
    QPalette savedPalette_;
    bool hadOwnPalette_ = false;
    bool savedAutoFill_ = false;
    int savedWeight_ = 0;
    bool colourApplied_ = false;
    QPointer<QWidget> box_;
    QPointer<QLabel> indicator_;
};

} // namespace qav::ui
