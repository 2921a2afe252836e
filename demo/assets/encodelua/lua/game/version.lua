-- The version of the demo's scripts; an update package replaces this module.
return 1
