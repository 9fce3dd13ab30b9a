#pragma once
// The open elements of a QXmlStreamReader pass as small numbers, so a reader tests where it
// is ("prod inside det", "CNPJ inside emit") without building a text per element.

#include <QLatin1StringView>
#include <QStringView>

#include <initializer_list>
#include <vector>

namespace zel::server::import {

class XmlPath {
public:
    // names[i] gets the tag i + 1; every other element is 0.
    explicit XmlPath(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            names_.push_back(QLatin1StringView(n));
        stack_.reserve(16);
    }
    int tagOf(QStringView name) const
    {
        for (size_t i = 0; i < names_.size(); ++i)
            if (name == names_[i])
                return int(i) + 1;
        return 0;
    }
    void push(QStringView name) { stack_.push_back(tagOf(name)); }
    void pop()
    {
        if (!stack_.empty())
            stack_.pop_back();
    }
    int depth() const { return int(stack_.size()); }
    // The tag `up` levels above the current element (0: the current one).
    int at(int up) const
    {
        const int i = int(stack_.size()) - 1 - up;
        return i >= 0 ? stack_[size_t(i)] : -1;
    }
    bool inside(int tag) const
    {
        for (int t : stack_)
            if (t == tag)
                return true;
        return false;
    }

private:
    std::vector<QLatin1StringView> names_;
    std::vector<int> stack_;
};

}   // namespace zel::server::import
