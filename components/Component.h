#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The small component base: an owner that releases its children, a name, and the
// loading / designing / destroying state flags with the Loaded notification.
//
// Loading stands for "the component's stored properties are being read": a caller that
// configures a component from a stored description brackets the property writes with
// BeginLoading() and EndLoading(); EndLoading calls Loaded().
class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr) : FOwner(owner) {}
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent();

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }

  bool IsLoading() const { return FLoading; }
  bool IsDesigning() const { return FDesigning; }
  bool IsDestroying() const { return FDestroying; }
  void SetDesigning(bool designing) { FDesigning = designing; }

  void BeginLoading() { FLoading = true; }
  void EndLoading();

  // Creates a child owned by this component; it is released with its owner, last created first.
  template <typename T, typename... Args>
  T& CreateChild(Args&&... args) {
    auto child = std::make_unique<T>(this, std::forward<Args>(args)...);
    T& result = *child;
    Children.push_back(std::move(child));
    return result;
  }

 protected:
  // Called once the stored properties have been read.
  virtual void Loaded() {}
  // Marks the component as being destroyed; descendants call it first in their destructors.
  void MarkDestroying() { FDestroying = true; }

 private:
  TComponent* FOwner;
  std::string FName;
  bool FLoading = false;
  bool FDesigning = false;
  bool FDestroying = false;
  std::vector<std::unique_ptr<TComponent>> Children;
};
