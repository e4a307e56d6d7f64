// The collection workflow's entry points, as the application shell binds them to the window's
// events.
//
// Promises:
// - `InitAppState` runs once on the main thread before the window opens; `ReleaseAppState` runs
//   once as the process ends and frees nothing that a running job or worker may still use.
// - The click handlers, menu commands and timer ticks run on the main thread and never wait
//   without limit; the jobs they start run on threads of their own.
#pragma once

void InitAppState();
void ReleaseAppState();
// Gives the process room for a whole batch's fetches at once (see ReserveFetchDescriptors); once,
// on the main thread, at start-up.
void ReserveBatchDescriptors();

// Button clicks.
void OnMatchButtonClicked();
void OnCollectButtonClicked();
void OnExportButtonClicked();
// The chapter list's menu item that writes the ticked chapters as an EPUB book: started the way
// the export button starts the text export, and enabled exactly when that button is.
void OnExportEpubSelected();

// Timer ticks.
void MatchProgressTick();
void CollectProgressTick();
void BatchFeedTick();
void LargeRunDoneTick();
void SmallRunDoneTick();

// Commands of the chapter list's popup menu.
void SelectAllChapters();
void InvertChapterTicks();
void CheckEmptyChapters();
// Fetches again the chapters whose rows are empty, then reports the count still empty. Offered
// only when no matching or collection run is going on and the list holds a finished run's rows.
void RecollectEmptyChapters();
