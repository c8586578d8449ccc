#pragma once

#include "kit/FileDrop.h"
#include "tools/mermaid/MermaidExportController.h"
#include "tools/mermaid/MermaidPageProtocol.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

class FileDropWebView;
class MermaidPreviewPage;
class MermaidViewportController;
class MermaidWebBridge;
class QTimer;
class QWebEngineProfile;

// The live diagram: a web view showing the diagram page, which it boots, asks to render the
// newest source and theme, and reads the zoom scale from. It installs the zoom and fetch actions
// into the controllers, reports readiness and render results through `outcome`, and keeps the
// page from navigating anywhere. The SVG and PNG it hands the export controller are made by the
// bridge, in a world of its own that no script of the page's reaches, from the drawing on show:
// the SVG only when it keeps MermaidSvgCheck's rule, the PNG drawn from that checked SVG.
//
// The page renders one source at a time; only the answer to the newest render is reported.
// Calls still unanswered when the page goes away or reloads are answered as failed. A render
// during which the page's thread stays busy for the render limit, or that takes six times the
// limit in all, is abandoned: the page's process is ended and a new page loaded, showing the
// last diagram drawn, and the source it stopped on is not drawn again until it changes. A page
// that comes back without its scripts is replaced too. The controllers are not owned. GUI thread only.
class MermaidPreviewView : public QWidget {
    Q_OBJECT
public:
    using Outcome = MermaidPageProtocol::Outcome;

    static constexpr std::chrono::milliseconds defaultRenderLimit{5000};

    // `renderLimit`: how long the page's thread may stay busy over a render before it is abandoned.
    MermaidPreviewView(const QString& source, const QString& theme, MermaidViewportController* viewport,
                       MermaidExportController* exporter, const FileDrop& fileDrop, QWidget* parent = nullptr,
                       std::chrono::milliseconds renderLimit = defaultRenderLimit);
    ~MermaidPreviewView() override;

    // The source to show and the page's theme name; only changes go to the page.
    void update(const QString& source, const QString& theme);

    static QUrl shellURL();
    static inline const QString stoppedSentence
        = QStringLiteral("The diagram page stopped while drawing this source. Change the source to draw it again.");
    static inline const QString tooSlowSentence
        = QStringLiteral("This diagram is too large or too slow to draw. Change the source to draw again.");

    // Calls a page function with JSON arguments; `done` gets whether it answered and its answer
    // (or the error's text). For the preview's own calls and for tests.
    void call(const QString& function, const QJsonArray& arguments, std::function<void(bool, QVariant)> done);
    // Runs a statement in the page, answer unread.
    void fireAndForget(const QString& script);

signals:
    void outcome(const MermaidPageProtocol::Outcome& outcome);

private:
    // Calls `function` of the bridge's world, where the SVG and PNG handed to the user are made.
    void exportCall(const QString& function, const QJsonArray& arguments, std::function<void(bool, QVariant)> done);
    // Runs `entry`(id, function, arguments, token) in `world`; gives the call's id.
    quint64 send(const QString& entry, quint32 world, const QString& function, const QJsonArray& arguments,
                 std::function<void(bool, QVariant)> done);
    // The drawing on show as SVG `factor` times its size, when it keeps the rule; `done` also
    // gets the id the bridge's world keeps it under.
    void fetchCheckedSVG(double factor,
                         std::function<void(MermaidExportController::Fetched<QString>, quint64)> done);
    MermaidPreviewPage* makePage();
    void replacePage();
    void checkScripts();
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void onPageStopped();
    void onReply(quint64 id, bool ok, const QVariant& value);
    void onViewState(const QVariant& body);
    void boot();
    void armStart();
    void render(const QString& source);
    void changeTheme(const QString& theme, const QString& source);
    bool showsShellPage() const;
    void failPending(const QString& reason);
    void watch(quint64 call, const QString& source);
    void unwatch(quint64 call);
    void onRenderLimit();
    void onPageAlive();

    QPointer<MermaidViewportController> m_viewport;
    QPointer<MermaidExportController> m_export;
    QWebEngineProfile* m_profile = nullptr;
    MermaidPreviewPage* m_page = nullptr;
    FileDropWebView* m_webView = nullptr;
    MermaidWebBridge* m_bridge = nullptr;

    QString m_source;
    QString m_theme;
    bool m_isLoaded = false;
    std::optional<QString> m_lastSource;
    std::optional<QString> m_lastTheme;
    std::optional<QString> m_stoppedOn;
    QString m_stopReason;
    // The source of the last diagram drawn, shown again when the page is loaded again.
    std::optional<QString> m_lastDrawn;
    // What the page was last loaded to draw by itself.
    std::optional<QString> m_startSource;
    // Boot and render calls the page owes an answer, with the source each is drawing.
    std::map<quint64, QString> m_watched;
    QTimer* m_renderTimer = nullptr;
    QElapsedTimer m_owedSince;
    bool m_abandoning = false;
    int m_scriptlessLoads = 0;
    bool m_pageReplaced = false;
    quint64 m_renderGeneration = 0;
    quint64 m_loadGeneration = 0;
    quint64 m_nextCall = 0;
    QHash<quint64, std::function<void(bool, QVariant)>> m_pending;
};
