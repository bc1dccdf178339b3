#pragma once
// Key-point and reference pictures with the QR code picture, and the editing of the
// soft-tissue landmarks: it owns the set being edited, shows it on the model (points and
// name labels through the mark renderer), resets it to the state first shown for the scan,
// and writes it back to the scan's side file.
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "core/records/annotationrecords.h"
#include "render/scene/rendersingletons.h"
#include "render/overlays/markkeypoint.h"

class KeyPointsImageProvider;
class MeshOperationCls;
class SoftTissueKptSet;
class markRender;

class CFaceKeyPointsDisplay : public QObject {
    Q_OBJECT
public:
    explicit CFaceKeyPointsDisplay(QObject* parent = nullptr);
    ~CFaceKeyPointsDisplay() override;

    // The image provider start-up adds to the QML engine ("chest" or "wuguan"). The engine
    // owns it from then on; this object keeps using it for its pictures.
    KeyPointsImageProvider* imageProvider() const { return provider_; }
    // The name the image provider is registered under: "chest" for chest scans, "wuguan"
    // otherwise (QML asks for "image://<name>/...").
    Q_INVOKABLE QString imageProviderName() const;

    // ---- key points shown on the model
    // The key points the display shows, in key-point order (any thread; the render thread
    // reads them every frame for the name labels).
    std::vector<MarkKeyPoint> keyPoints() const;
    // Another feature's key points (they replace the soft-tissue points as the shown list).
    void setKeyPoints(std::vector<MarkKeyPoint> points);
    // A dragged key point: its position (model space) and the face it now lies on. False,
    // changing nothing, for an index outside the list. While the soft-tissue points are the
    // shown list, the set's point follows with weights recomputed on the current model.
    bool moveKeyPoint(int index, const glm::vec3& position, int face);

    // ---- pictures (GUI thread). Publishing a picture makes it the current one and the
    // provider's, then emits callQmlRefeshImg. Picture coordinates: pixels, origin top-left.
    QImage currentImage() const;
    // Publishes `image` (the eye-region crops hand theirs in).
    void setDisplayImage(const QImage& image);
    // Feature picture 0..4 (face, right eye, left eye, nose, mouth) of the client's gender
    // with its landmarks' markers blue; other indices change nothing.
    Q_INVOKABLE void setWuguanImg(int pictureIndex);
    // The same with the landmark the mark renderer has selected (state 3) pink.
    Q_INVOKABLE void faceMarkSelect(int pictureIndex);
    // The face picture with the eight detail points blue.
    Q_INVOKABLE void setWuguanImgLD();
    // Chest picture 2 with chest mark markIdx pink (4294967295: no mark).
    Q_INVOKABLE void setChestImg(unsigned markIdx);
    // Chest picture 1 with marks 0..ptIdx-1 blue and mark ptIdx pink.
    Q_INVOKABLE void chestMarkSelect(int ptIdx);
    // Turns the current model (0 front, 1 side) and publishes the plane-mode picture with its
    // eight points blue; the select variant then draws the selected one pink.
    Q_INVOKABLE void setPlaneDiffImgAndViewDirection(int viewindex);
    Q_INVOKABLE void selectKeyPointOnPlaneMode(int picIndex);
    // The current client's QR code (code text "ORVEX_" + phone number, scrambled with the
    // installation's key and alphabet) published as the current picture; the log names the
    // code only by a digest. With a missing or malformed key or alphabet (logged) no picture
    // is published (an empty one: the provider answers a transparent pixel), never the
    // picture another panel made. One callQmlRefeshImg either way.
    Q_INVOKABLE void setQRCodeImage();
    // The same for a given customer id (the phone number; empty: no client).
    void showQRCodeOf(const QString& customerId);
    // Why the last QR code was not made, as a text key of the language tables ("" when it
    // was): the QR view shows it in its panel (a message box there would hold the window).
    Q_INVOKABLE QString qrCodeProblem() const { return qrCodeProblem_; }
    // Printing the code: nothing to do (the QR views print their picture themselves).
    Q_INVOKABLE void printQRColde() {}
    // Logos: the data folder's file when present, else the program's own.
    Q_INVOKABLE void setWaterMarkLogo();
    Q_INVOKABLE void setAnaLogo();
    Q_INVOKABLE void setAgencyLogo();
    // The current model's texture cut around the right (0) or left (1) eye, 100 px margins;
    // any other index: the whole texture.
    Q_INVOKABLE void setTxModelImage(int index);
    // The reference-value table of the landmark overlay's measured values in the UI
    // language (0 three courts, 1 five eyes, 6 angles; core/skin/referencetable.h) made
    // the current picture; any other index publishes the current picture again.
    Q_INVOKABLE void setReferenceImage(int idx);
    // The colours of the reference tables drawn afterwards (title row, shaded rows).
    Q_INVOKABLE void setRightSideDataAnalysisTitleColor(QColor m_color);
    Q_INVOKABLE void setRightSideDataAnalysisItemColor(QString m_color);
    QColor titleColour() const;
    QColor itemColour() const;

public slots:
    // Publishes the current picture again.
    void setImage();

public:
    // ---- marker positions of the feature pictures
    // Refills the 70 landmark and 8 detail marker positions for the current client's gender
    // (male for "男", else female; "male" logged for a male client). The constructor and the
    // model hub (each time it prepares an opened scan's record) call it.
    void setKeyPoints();
    std::vector<QPoint> landmarkMarkerPositions() const;
    std::vector<QPoint> detailMarkerPositions() const;

    // ---- soft-tissue landmarks (QML; GUI thread)
    // Start the soft-tissue job: read the stored points and show them / only read them.
    // Refused (logged) while a soft-tissue job runs.
    // Start the soft-tissue job: place the points automatically (from a face detection of the
    // view and sections of the model) and show them.
    Q_INVOKABLE void autoSoftTissueKeyPoint();
    Q_INVOKABLE void readSoftTissueKeyPoint();
    Q_INVOKABLE void readSoftTissueKeyPointUnshow();
    // The set back to the positions and faces it had when first shown for this scan, shown
    // again. Refused (logged) during a job, without a set or without a backup of this scan.
    Q_INVOKABLE void resetSoftTissueKeyPoint();
    // Writes the set to the scan's side file (isUVType: the stored weights; otherwise the
    // weights from each point's position on its face) and ends the editing. False without
    // a set, during a job, for a set of blank points only (neither read nor placed: it is
    // dropped, nothing written), or when the set could not be written (then nothing is
    // written, the set is kept and the user is told).
    Q_INVOKABLE bool saveSoftTissueKpt(bool isUVType = false);
    // Shows every soft-tissue point in the active state. Refused during a job or without a set.
    Q_INVOKABLE void activeKpt();

    // ---- soft-tissue set (jobs and wiring; any thread)
    // The set belongs to the scan that was open when it was set (its side file): another
    // scan gets none.
    std::shared_ptr<SoftTissueKptSet> softTissueSet() const;
    void setSoftTissueSet(std::shared_ptr<SoftTissueKptSet> set);
    // Another scan was opened: the set, its backup and the soft-tissue key points go.
    void dropScanState();
    // The showing step of the soft-tissue job: the set's positions become the mark
    // renderer's key points, its names the key-point labels (a render task makes their
    // textures, not waited for); the first showing for a scan also takes that scan's
    // backup. False without a set.
    bool showSoftTissueSet();
    // activeKpt without the job check (the job's own step).
    bool activateSoftTissuePoints();
    // Faces renumbered after a removal on the current model.
    void remapSoftTissueFaces(const std::function<int(int, const glm::vec3&)>& newFace);
    // The scan was saved as a new scan: a set held for the side file `from` is the new
    // scan's (side file `to`) from now on; a set of another scan is left alone.
    void followSavedScan(const QString& from, const QString& to);
    // One soft-tissue job at a time: begin answers false when one runs.
    bool beginSoftTissueJob();
    void endSoftTissueJob();
    bool softTissueJobRunning() const { return jobRunning_.load(); }
    // Whether the job that told doKeyPtsAdjustFailed last had been cancelled (its panel
    // closed, another scan opened): the panel leaves its busy state, the window shows no
    // failure for it. Set just before the signal.
    Q_INVOKABLE bool failureWasCancelled() const { return failureCancelled_.load(); }
    void setFailureCancelled(bool cancelled) { failureCancelled_.store(cancelled); }
    // Starts the job in `mode` (0 adjust landmarks, 1 place automatically, 2 read and show,
    // 3 read only); false when one runs.
    bool startSoftTissueJob(int mode);
    // The scan whose backup is held (its side-file path; empty: none) and its size.
    QString backupScan() const;
    std::size_t backupSize() const;

signals:
    void callQmlRefeshImg();
    void stKptsReadDone();
    void stKptsAutoInitDone();
    // The automatic landmarks found no face; `missingModel` names the face-landmark model
    // file when that file is missing (empty otherwise).
    void doKeyPtsAdjustFailed(QString missingModel);

private:
    QString qrCodeProblem_;
    void publish(const QImage& image);
    // The QR panel without a code: an empty picture.
    void publishNoQrCode();
    // The mark renderer's state of landmark k (0 hidden .. 3 selected); 0 (logged) when its
    // list is shorter.
    static int landmarkState(int k, const char* who);
    // The length of the current model's chest mark list.
    static int chestMarkListLength();
    // The shown key-point list from the set (names, positions, faces).
    void publishSoftTissueRecords(const SoftTissueKptSet& set);
    // The set's positions (refreshed) become the mark renderer's key points.
    static void uploadSoftTissuePositions(SoftTissueKptSet& set);

    KeyPointsImageProvider* provider_;
    mutable std::mutex pictureMutex_;
    QImage current_;
    QColor titleColour_, itemColour_;
    mutable std::mutex keyPointsMutex_;
    std::vector<MarkKeyPoint> keyPoints_;
    bool softTissueShown_ = false;  // keyPoints_ are the soft-tissue points

    mutable std::mutex markerMutex_;
    std::vector<QPoint> landmarkMarkers_, detailMarkers_;

    mutable std::mutex softTissueMutex_;
    std::shared_ptr<SoftTissueKptSet> softTissue_;
    QString softTissueScan_;              // the side file of the scan the set belongs to
    std::vector<SoftTissueKpt*> backup_;  // owned; positions and faces of the first showing
    QString backupScan_;                  // the side file of the scan the backup belongs to
    std::atomic<bool> jobRunning_{false};
    std::atomic<bool> failureCancelled_{false};
};

// Key points at `vertices` of `model` (indices outside the model are skipped), in order:
// each at its vertex, on the vertex's first face (0 when it has none), named by its number
// in the list ("0", "1", ...), which its label shows when it is picked.
std::vector<MarkKeyPoint> keyPointsAtVertices(const MeshOperationCls& model, const std::vector<int>& vertices);

// Serves a mark renderer's key-point records from the program-wide display and moves the
// display's record when the renderer drags a key point.
void connectKeyPointDisplay(markRender& marks);

// The program's one instance (app/main/singletons.cpp).
CFaceKeyPointsDisplay* getFaceKeyPointsDisplay();
