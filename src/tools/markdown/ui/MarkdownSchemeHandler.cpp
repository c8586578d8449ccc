/*
 * Answers the preview's requests on the private scheme. A GET of the current page address gets
 * freshly built HTML in the light or dark look of the application palette. Any other address is
 * turned into a file URL and read by a detached task from the document folder or a granted folder.
 * Jobs waiting on a read are kept in m_pending, and each callback removes the job before answering
 * it, so a job gets at most one reply or failure.
 */
#include "tools/markdown/ui/MarkdownSchemeHandler.h"

#include "kit/DynamicColor.h"

#include "kit/QuietTask.h"

#include "tools/markdown/MarkdownFolderAccess.h"
#include "tools/markdown/MarkdownLocalImages.h"
#include "tools/markdown/ui/MarkdownPageDocument.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

void MarkdownSchemeHandler::registerScheme()
{
    // The static flag makes repeated calls register the scheme only once; Host syntax means its
    // URLs carry a host part.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(MarkdownLocalImages::scheme.toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Not secure, so the page may still show http: images; not CORS-enabled, so no page may fetch it.
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

MarkdownSchemeHandler::MarkdownSchemeHandler(MarkdownFolderAccess* folderAccess, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_folderAccess(folderAccess)
{
}

void MarkdownSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl request = job->requestUrl();
    if (pageAddress && request == pageAddress() && job->requestMethod() == "GET") {
        // The buffer is parented to the job, so it lives as long as the job that reads it.
        auto* body = new QBuffer(job);
        const bool dark = DynamicColor::isDark(QGuiApplication::palette());
        body->setData(MarkdownPageDocument::markdownPreviewPage(dark).toUtf8());
        job->reply("text/html", body);
        return;
    }
    const QUrl file = MarkdownLocalImages::fileURL(request);
    // An address that maps to no file fails at once without starting a read. So does a folder
    // access object that was already deleted, since the QPointer then reads null.
    if (file.isEmpty() || !m_folderAccess) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    // The folder lists are copied here on the GUI thread and captured by value, so the worker
    // never touches m_folderAccess.
    const QList<QUrl> granted = m_folderAccess->granted();
    QList<QUrl> readable = granted;
    if (!m_folderAccess->documentFolder().isEmpty())
        readable.append(m_folderAccess->documentFolder());
    // The generation is taken when the request starts and handed to noteRefused with a refusal; it
    // is not read again when the answer arrives.
    const quint64 generation = m_folderAccess->generation();

    m_pending.insert(job);
    QPointer<QWebEngineUrlRequestJob> guardedJob(job);
    // The engine deletes a job it stops; forget it then, so no late answer can reach it.
    connect(job, &QObject::destroyed, this, [this, job] { m_pending.remove(job); });
    QuietTask::detached<MarkdownLocalImages::Read>(
        this, [file, readable, granted] { return MarkdownLocalImages::read(file, readable, granted); },
        [this, guardedJob, job, generation](MarkdownLocalImages::Read result) {
            // The QPointer catches a deleted job, and membership in m_pending catches a job
            // already answered.
            if (!guardedJob || !m_pending.contains(job))
                return;
            m_pending.remove(job);
            switch (result.kind) {
            case MarkdownLocalImages::Read::Kind::image: {
                auto* body = new QBuffer(job);
                body->setData(result.bytes);
                job->reply(result.mimeType.toLatin1(), body);
                return;
            }
            case MarkdownLocalImages::Read::Kind::refused:
                if (m_folderAccess)
                    m_folderAccess->noteRefused(result.target, generation);
                job->fail(QWebEngineUrlRequestJob::RequestDenied);
                break;
            case MarkdownLocalImages::Read::Kind::unavailable:
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                break;
            }
        },
        // A read that fails (too little memory for the image) still answers the page.
        [this, guardedJob, job](QuietTask::Failure) {
            if (!guardedJob || !m_pending.remove(job))
                return;
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
        });
}
