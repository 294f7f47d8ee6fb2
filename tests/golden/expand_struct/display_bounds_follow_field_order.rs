// b is formatted before a; the predicates follow the fields
//   #[error("{b:?} {a}")] struct E<T, U> { a: T, b: U }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T , U > std : : error : : Error for E < T , U > where Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T , U > : : core : : fmt : : Display for E < T , U > where T : : : core : : fmt : : Display , U : : : core : : fmt : : Debug { # [ allow ( clippy : : used_underscore_binding ) ] fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { use mishapkit : : __private : : AsDisplay as _ ; # [ allow ( unused_variables , deprecated ) ] let Self { a , b } = self ; : : core : : write ! ( __formatter , "{b:?} {a}" , b = b , a = a . as_display ( ) ) } }

// one field formatted both ways: Debug before Display, after the own predicates
//   #[error("{0} {0:?}")] struct E<T>(T) where T: Clone;
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where T : Clone , Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > : : core : : fmt : : Display for E < T > where T : Clone , T : : : core : : fmt : : Debug + : : core : : fmt : : Display { # [ allow ( clippy : : used_underscore_binding ) ] fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { use mishapkit : : __private : : AsDisplay as _ ; # [ allow ( unused_variables , deprecated ) ] let Self ( _0 ) = self ; : : core : : write ! ( __formatter , "{field__0} {field__0:?}" , field__0 = _0 . as_display ( ) ) } }

// a field whose type mentions no parameter adds nothing
//   #[error("{code}")] struct E<T> { code: u32, value: T }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > std : : error : : Error for E < T > where Self : : : core : : fmt : : Debug + : : core : : fmt : : Display { }
# [ allow ( unused_qualifications ) ] # [ automatically_derived ] impl < T > : : core : : fmt : : Display for E < T > { # [ allow ( clippy : : used_underscore_binding ) ] fn fmt ( & self , __formatter : & mut : : core : : fmt : : Formatter ) - > : : core : : fmt : : Result { use mishapkit : : __private : : AsDisplay as _ ; # [ allow ( unused_variables , deprecated ) ] let Self { code , value } = self ; : : core : : write ! ( __formatter , "{code}" , code = code . as_display ( ) ) } }
