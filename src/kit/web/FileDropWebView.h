#pragma once

#include "kit/FileDrop.h"

#include <QPointer>
#include <QWebEngineView>

#include <optional>

// The web view under the Markdown and Mermaid previews. It takes file drags away from the page
// (the page never sees a drag or a drop) and hands dropped file URLs to its FileDrop. A screen
// reader meets the page by its pane's name, on the element that takes the keys and on the page's
// document, and hears the document focused only while the page has the keys.
class FileDropWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit FileDropWebView(QWidget* parent = nullptr);

    void setFileDrop(std::optional<FileDrop> drop) { m_fileDrop = std::move(drop); }
    // Names the view, the render widget that takes its keys, and the page's document.
    void setDocumentName(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void watchRenderWidget();
    bool handleDragEvent(QEvent* event);
    // Gives the page its name, and its focus to the document or away from it as the keys are.
    void tellPage();

    std::optional<FileDrop> m_fileDrop;
    QString m_documentName;
    bool m_loaded = false; // a page has loaded: it is there to be told
    QPointer<QWidget> m_watched; // the render widget whose drags it takes, once the page made one
};
