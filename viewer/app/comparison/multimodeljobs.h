#pragma once
// The worker jobs of the several-models views (app/scan/moreopenbackends.h). Each is created
// per request without a parent, deletes itself when finished and runs with the inherited
// priority. Every wait polls (50 ms) with a time limit and logs when the limit runs out.
//
//   multiModelDisplayThread        loads the scans into the several-models list, sets the
//                                  camera's cell size, waits for the last texture, installs
//                                  "multiModelRender";
//   multiModelunDisplayThread      restores the saved sub-view size, removes the view render,
//                                  releases the models' GPU objects on the render thread and
//                                  deletes the models after that task ran, empties the list;
//   multiModelOneScreenViewThread  loads the scans, aligns each to the one before it (or the
//                                  one scan to the current model), installs
//                                  "multiModelOneScreenView" and advances the visible model
//                                  at the comparison backend's speed until that view render
//                                  is removed (a speed <= 0 holds the view still);
//   multiModelOneScreenUnViewThread the removal for the one-screen view.
//
// They run as jobs of MoreOpenBackends::jobs(): when another scan opens they are cancelled,
// install nothing more and post no more names (the opening then ends both views itself).
#include <QThread>

#include <vector>

class multiModelDisplayThread : public QThread {
    Q_OBJECT
public:
    explicit multiModelDisplayThread(std::vector<int> indices) : indices_(std::move(indices)) {}

protected:
    void run() override;

private:
    std::vector<int> indices_;
};

class multiModelunDisplayThread : public QThread {
    Q_OBJECT
protected:
    void run() override;
};

class multiModelOneScreenViewThread : public QThread {
    Q_OBJECT
public:
    explicit multiModelOneScreenViewThread(std::vector<int> indices) : indices_(std::move(indices)) {}

protected:
    void run() override;

private:
    void showSequence();
    void showPair();
    // Advances the visible index (wrapping at `count`) until the view render is removed.
    void cycle(int count);
    std::vector<int> indices_;
};

class multiModelOneScreenUnViewThread : public QThread {
    Q_OBJECT
protected:
    void run() override;
};

// Removes both view renders, releases the GPU objects of the several-models list on the
// render thread, deletes its models and empties it (waits with limits; not on the render
// thread). For the end of both views when another scan opens.
void endSeveralModelViews();

// Names of the two view renders.
extern const char* const kMultiModelRender;
extern const char* const kMultiModelOneScreenView;
