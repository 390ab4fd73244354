#pragma once
// The CPU meter on the toolbar: the engine's rendering load as a whole percentage in traffic-light
// colours on a black sunken well. It polls the load twice a second and repaints only when the
// shown number changes.

#include <QColor>
#include <QWidget>

#include <functional>

class Application;

class CCpuMeter : public QWidget {
    Q_OBJECT

public:
    // The load as a fraction: 1.0 means rendering took as long as the audio it produced.
    using LoadSource = std::function<float()>;

    static constexpr int ControlId = 0xFFFF;
    static constexpr int PollMilliseconds = 500;
    static constexpr int MeterWidth = 40;

    // Starts the poll of `source` at once; an empty source reads as no load.
    explicit CCpuMeter(LoadSource source, QWidget* parent = nullptr);
    // Polls `engine`'s CPU load (the engine must outlive the meter).
    explicit CCpuMeter(Application& engine, QWidget* parent = nullptr);

    // The percentage shown, 0 to 100 (0 before the first poll).
    int percent() const { return percent_; }
    // One poll, as the timer runs it: reads the load, truncates it to whole percent, clamps it
    // to 0 .. 100 and redraws at once when it differs from the one shown.
    void poll();

    // Green below 50, yellow from 50 to 79, red from 80.
    static QColor textColour(int percent);
    // The load in whole percent: truncated toward zero and clamped (NaN reads as 0).
    static int toPercent(float load);

    QSize sizeHint() const override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    LoadSource source_;
    int percent_ = 0;
};
