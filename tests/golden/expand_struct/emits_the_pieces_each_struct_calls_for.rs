// message only: an empty error impl, the pattern before the message
//   #[error("oops")] struct Oops;
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for Oops { }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl : : core : : fmt : : Display for Oops { # [ allow ( clippy : : used_underscore_binding ) ] fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { # [ allow ( unused_variables , deprecated ) ] let Self { } = self ; __formatter . write_str ( "oops" ) } }

// a field in the message and an explicit source
//   #[error("cannot read {path}")] struct ReadFailed { path: String, #[source] cause: io::Error }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for ReadFailed { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . cause . as_dyn_error ( ) ) } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl : : core : : fmt : : Display for ReadFailed { # [ allow ( clippy : : used_underscore_binding ) ] fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { use mishapkit : : __private : : AsDisplay as _ ; # [ allow ( unused_variables , deprecated ) ] let Self { path , cause } = self ; : : core : : write ! ( __formatter , "cannot read {path}" , path = path . as_display ( ) ) } }

// no message, not transparent: the error impl alone
//   struct Plain { source: Inner }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for Plain { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; : : core : : option : : Option : : Some ( self . source . as_dyn_error ( ) ) } }

// nothing at all
//   struct Plain(u8);
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for Plain { }

// transparent over a type parameter
//   #[error(transparent)] struct E<T>(T);
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where T : std : : error : : Error , Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; std : : error : : Error : : source ( self . 0 . as_dyn_error ( ) ) } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > : : core : : fmt : : Display for E < T > where T : : : core : : fmt : : Display { # [ allow ( clippy : : used_underscore_binding ) ] fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { : : core : : fmt : : Display : : fmt ( & self . 0 , __formatter ) } }

// transparent over a concrete type: no bounds
//   #[error(transparent)] struct E { inner: io::Error }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; std : : error : : Error : : source ( self . inner . as_dyn_error ( ) ) } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl : : core : : fmt : : Display for E { # [ allow ( clippy : : used_underscore_binding ) ] fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { : : core : : fmt : : Display : : fmt ( & self . inner , __formatter ) } }
