-- Message numbers the login screen's components send each other through
-- NotifySystem.
return {
    PlayPressed = 1001,
}
