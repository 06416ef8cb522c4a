/*
 * Children are released one at a time, newest first; Loaded ends loading.
 */
#include "components/Component.h"

TComponent::~TComponent() {
  FDestroying = true;
  while (!Children.empty()) Children.pop_back();
}

void TComponent::EndLoading() {
  if (!FLoading) return;
  FLoading = false;
  Loaded();
}
