// SDL's audio and callback code in the browser calls these JavaScript helpers by name; the
// linker only keeps what something asks for, so this empty function asks for them.
mergeInto(LibraryManager.library, {
  zorvik_keep_sdl_helpers__deps: ['$autoResumeAudioContext', '$dynCall'],
  zorvik_keep_sdl_helpers: function () {},
});
