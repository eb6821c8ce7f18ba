#include "app/startup.hpp"

int main() {
    // The desktop shell and the command door come with their own parts of the program; until they are
    // built in, app_run reports that the program cannot run.
    return quorvale::app::app_run(quorvale::app::AppRunParts{});
}
