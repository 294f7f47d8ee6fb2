// no variants: an empty error impl, `match *self {}`
//   enum E {}
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl : : core : : fmt : : Display for E { fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { # [ allow ( unused_variables , deprecated , clippy : : used_underscore_binding ) ] match * self { } } }

// a generic enum without sources: Self bounds only, display bound from the message
//   enum E<T> { #[error("invalid value {0:?}")] Invalid(T) }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > : : core : : fmt : : Display for E < T > where T : : : core : : fmt : : Debug { fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { # [ allow ( unused_variables , deprecated , clippy : : used_underscore_binding ) ] match self { E : : Invalid ( _0 ) = > : : core : : write ! ( __formatter , "invalid value {field__0:?}" , field__0 = _0 ) , } } }

// lifetimes only: no Self predicate
//   enum E<'a> { #[error("{0}")] A(&'a str) }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < 'a > std : : error : : Error for E < 'a > { }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < 'a > : : core : : fmt : : Display for E < 'a > { fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { use mishapkit : : __private : : AsDisplay as _ ; # [ allow ( unused_variables , deprecated , clippy : : used_underscore_binding ) ] match self { E : : A ( _0 ) = > : : core : : write ! ( __formatter , "{field__0}" , field__0 = _0 . as_display ( ) ) , } } }

// a transparent generic variant
//   enum E<T> { #[error(transparent)] Other(T) }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where T : std : : error : : Error , Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; # [ allow ( deprecated ) ] match self { E : : Other { 0 : transparent } = > std : : error : : Error : : source ( transparent . as_dyn_error ( ) ) , } } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > : : core : : fmt : : Display for E < T > where T : : : core : : fmt : : Display { fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { # [ allow ( unused_variables , deprecated , clippy : : used_underscore_binding ) ] match self { E : : Other ( _0 ) = > : : core : : fmt : : Display : : fmt ( _0 , __formatter ) , } } }

// transparent as a whole: named and positional single fields
//   #[error(transparent)] enum E { A(io::Error), B { inner: Inner } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; # [ allow ( deprecated ) ] match self { E : : A { 0 : transparent } = > std : : error : : Error : : source ( transparent . as_dyn_error ( ) ) , E : : B { inner : transparent } = > std : : error : : Error : : source ( transparent . as_dyn_error ( ) ) , } } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl : : core : : fmt : : Display for E { fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { # [ allow ( unused_variables , deprecated , clippy : : used_underscore_binding ) ] match self { E : : A ( _0 ) = > : : core : : fmt : : Display : : fmt ( _0 , __formatter ) , E : : B { inner } = > : : core : : fmt : : Display : : fmt ( inner , __formatter ) , } } }

// no display anywhere and not all transparent: the user writes Display
//   enum E<T> { A(#[source] T), #[error(transparent)] B(Inner), C }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where T : std : : error : : Error + 'static , Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { fn source ( & self ) - > : : core : : option : : Option < & ( dyn std : : error : : Error + 'static ) > { use mishapkit : : __private : : AsDynError as _ ; # [ allow ( deprecated ) ] match self { E : : A { 0 : source , . . } = > : : core : : option : : Option : : Some ( source . as_dyn_error ( ) ) , E : : B { 0 : transparent } = > std : : error : : Error : : source ( transparent . as_dyn_error ( ) ) , E : : C { . . } = > : : core : : option : : Option : : None , } } }

// the enum's message, rewritten against each variant's fields
//   #[error("failed: {0}")] enum E { A(u32), B { code: u32 } }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl std : : error : : Error for E { }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl : : core : : fmt : : Display for E { fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { use mishapkit : : __private : : AsDisplay as _ ; # [ allow ( unused_variables , deprecated , clippy : : used_underscore_binding ) ] match self { E : : A ( _0 ) = > : : core : : write ! ( __formatter , "failed: {field__0}" , field__0 = _0 . as_display ( ) ) , E : : B { code } = > : : core : : write ! ( __formatter , "failed: {0}" ) , } } }
