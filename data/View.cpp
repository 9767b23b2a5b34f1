/*
 * Reads one table through that table's own filter, order and position, keeping here just a copy of
 * the filter and the open flag. open() hands filter and order to the table before the first read,
 * and close() takes the filter off again. Rows arrive in the table itself, so what moves it
 * elsewhere moves this view too.
 */
#include "data/View.h"

#include "data/FileManager.h"

namespace qav::data {

View::View(Table& primary, const KeyRef* order) : primary_(&primary), order_(order) { primary.registerView(this); }

View::~View()
{
    // Does nothing after primaryEnded(), which has already cleared open_.
    close();
    if (primary_)
        primary_->unregisterView(this);
}

void View::primaryEnded()
{
    primary_ = nullptr;
    order_ = nullptr;
    open_ = false;
}

void View::setFilter(std::string sql, std::vector<Value> params)
{
    filter_ = std::move(sql);
    params_ = std::move(params);
    if (open_)
        primary_->setFilter(filter_, params_);
}

int View::open()
{
    if (!primary_)
        return FileSystemErr;
    if (open_)
        return 0;
    // A failed open without a code in the table becomes FileNotFoundErr, since 0 would read as
    // success.
    if (primary_->access().open() != LevelBenign)
        return primary_->errorCode() ? primary_->errorCode() : int(FileNotFoundErr);
    open_ = true;
    sqlMode_ = false;
    primary_->setFilter(filter_, params_);
    if (order_)
        primary_->setFirst(*order_);
    else
        primary_->setPhysical();
    return primary_->errorCode();
}

void View::close()
{
    if (!open_)
        return;
    // Clears the table's filter but keeps filter_, so the next open() applies the same condition
    // again.
    primary_->setFilter({});
    primary_->access().close();
    open_ = false;
}

int View::setFromBuffer()
{
    if (!primary_ || !order_)
        return FileSystemErr;
    primary_->set(*order_);
    return primary_->errorCode();
}

int View::next()
{
    if (!primary_)
        return FileSystemErr;
    primary_->next();
    return primary_->errorCode();
}

int View::previous()
{
    if (!primary_)
        return FileSystemErr;
    primary_->previous();
    return primary_->errorCode();
}

int View::setSql(std::string_view sql)
{
    if (!primary_)
        return FileSystemErr;
    sqlMode_ = true;
    primary_->sendSql(sql);
    return primary_->errorCode();
}

} // namespace qav::data
