#pragma once
// The list model of the facial analysis items shown in the analysis views.
#include <QAbstractListModel>

class AllDataAnaListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit AllDataAnaListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 0;
    }
    QVariant data(const QModelIndex&, int) const override { return {}; }
};
