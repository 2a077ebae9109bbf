#pragma once

// The roads that store a numbered record, each with its number left to the
// store: one row of each, as the number tests and their attacks save it.
#include "core/database/DatabaseManager.h"

#include <QString>

namespace orvanta::test {

enum class SeriesRoad { Voucher, Receipt, ItemCode, AssetTag, WalletReceipt, ExamPaper, Admission, Staff };

// Stores one row of the road with its number left to the store (or, for a
// learner or a staff member, the number `typed` at the form); the number
// stored, or empty with the reason in `error`.
inline QString saveWithNumberLeft(
    SeriesRoad road, int learner, QString *error, const QString &typed = QString())
{
    DatabaseManager &db = DatabaseManager::instance();
    QString stored;
    switch (road) {
    case SeriesRoad::Voucher: {
        SchoolExpenseRecord voucher;
        voucher.payee = QStringLiteral("Molo Grain Wholesalers");
        voucher.amount = 1500.0;
        if (!db.recordExpense(voucher, error, &stored))
            return QString();
        return stored;
    }
    case SeriesRoad::Receipt: {
        FeeTransactionRecord payment;
        payment.studentId = learner;
        payment.txType = QStringLiteral("PAYMENT");
        payment.amount = 2500.0;
        if (!db.recordFeeTransaction(payment, error))
            return QString();
        return payment.receiptNo;
    }
    case SeriesRoad::ItemCode: {
        InventoryItemRecord item;
        item.itemName = QStringLiteral("Exercise books");
        if (!db.saveInventoryItem(item, error, &stored))
            return QString();
        return stored;
    }
    case SeriesRoad::AssetTag: {
        SchoolAssetRecord asset;
        asset.assetName = QStringLiteral("Projector");
        if (!db.saveSchoolAsset(asset, error, &stored))
            return QString();
        return stored;
    }
    case SeriesRoad::WalletReceipt: {
        PocketMoneyTxRecord topUp;
        topUp.studentId = learner;
        topUp.txType = QStringLiteral("DEPOSIT");
        topUp.amount = 500.0;
        if (!db.recordPocketMoneyTransaction(topUp, &stored, error))
            return QString();
        return stored;
    }
    case SeriesRoad::ExamPaper: {
        ExamPaperRecord paper;
        paper.title = QStringLiteral("Mathematics Opener");
        paper.gradeLevel = QStringLiteral("Grade 4");
        paper.subject = QStringLiteral("Mathematics");
        paper.term = QStringLiteral("Term 1");
        paper.academicYear = QStringLiteral("2026");
        if (!db.addExamPaper(paper, error))
            return QString();
        return paper.paperCode;
    }
    case SeriesRoad::Admission: {
        StudentRecord admitted;
        admitted.admissionNo = typed;
        admitted.fullName = QStringLiteral("Zawadi Achieng");
        admitted.gradeLevel = QStringLiteral("Grade 4");
        admitted.stream = QStringLiteral("East");
        if (!db.saveStudent(admitted, error, &stored))
            return QString();
        return stored.isEmpty() ? typed : stored;
    }
    case SeriesRoad::Staff: {
        StaffRecord member;
        member.staffNo = typed;
        member.fullName = QStringLiteral("Ann Achieng");
        member.roleDepartment = QStringLiteral("Teacher");
        if (!db.saveStaffMember(member, error, nullptr, nullptr, &stored))
            return QString();
        return stored.isEmpty() ? typed : stored;
    }
    }
    return QString();
}

} // namespace orvanta::test
