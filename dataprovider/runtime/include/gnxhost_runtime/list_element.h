// Intrusive lists: every element carries its own links; the list owner deletes elements.
#pragma once

namespace gnxhost {

class ListElement {
 public:
  ListElement() = default;
  virtual ~ListElement() = default;
  ListElement(const ListElement&) = delete;
  ListElement& operator=(const ListElement&) = delete;

  ListElement* getNextElement() const { return next_; }
  void setNextElement(ListElement* element) { next_ = element; }
  ListElement* getPrevElement() const { return prev_; }
  void setPrevElement(ListElement* element) { prev_ = element; }

 private:
  ListElement* next_ = nullptr;
  ListElement* prev_ = nullptr;
};

// Walks a list along the next links; owns nothing.
class ListCursor {
 public:
  explicit ListCursor(ListElement* first) : first_(first), current_(first) {}
  virtual ~ListCursor() = default;

  void setToFirst() { current_ = first_; }
  bool hasMoreElements() const { return current_ != nullptr; }
  ListElement* getCurrentElement() const { return current_; }
  void setToNext() {
    if (current_) current_ = current_->getNextElement();
  }

 private:
  ListElement* first_;
  ListElement* current_;
};

}  // namespace gnxhost
